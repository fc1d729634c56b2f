/*
 * Packs a run into a map with the same keys for spans and pictures, so a reader finds each key
 * whatever the kind.
 */
#include <vexilon/chat/chatrun.h>

namespace vexilon::chat {

QVariantMap ChatRun::toVariant() const
{
    return {
        {QStringLiteral("picture"), isPicture()},
        {QStringLiteral("text"), text},
        {QStringLiteral("color"), color},
        {QStringLiteral("fontSize"), fontSize},
        {QStringLiteral("emotionid"), emotionId},
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
    };
}

}  // namespace vexilon::chat
