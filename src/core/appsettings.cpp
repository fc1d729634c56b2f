/*
 * Holds the process's shared settings object, built on the first current() call.
 */
#include "vexilon/core/appsettings.h"

namespace vexilon::core {

AppSettings& AppSettings::current()
{
    static AppSettings settings;
    return settings;
}

}  // namespace vexilon::core
