/*
 * Stores an error number and its text, each set through a setter tied to its own change signal.
 */
#include <vexilon/core/errorinfo.h>

namespace vexilon::core {

ErrorInfo::ErrorInfo() = default;

void ErrorInfo::setErrorCode(quint32 value) { assign(this, m_errorCode, value, &ErrorInfo::errorCodeChanged); }

void ErrorInfo::setErrorDescribe(const QString& value) {
    // QString's == holds a null and an empty text equal, so nullness is compared as well.
    if (m_errorDescribe == value && m_errorDescribe.isNull() == value.isNull()) return;
    m_errorDescribe = value;
    emit errorDescribeChanged();
}

}  // namespace vexilon::core
