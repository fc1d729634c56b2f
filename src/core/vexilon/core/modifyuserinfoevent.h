#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vexilon/core/channel.h>

namespace vexilon::core {

struct ModifyUserInfoEvent;
using ModifyUserInfoEventChannel = Channel<ModifyUserInfoEvent>;

// The room server's answer to a profile change. `_flag` is %-escaped GBK text: decode it with
// MsgConverInstance::GBMsgConvertString before showing it.
struct ModifyUserInfoEvent {
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(quint32 _tag MEMBER _tag)
    Q_PROPERTY(QString _flag MEMBER _flag)

public:
    static inline const QString MODIFYINFO_EVENT = QStringLiteral("modifyinfo_event");

    // `_tag` of an accepted change.
    static constexpr quint32 TAG_ACCEPTED = 100;

    // The channel's one process-wide dispatcher.
    static ModifyUserInfoEventChannel& modifyDispatcher();

    // Payload in constructor order; the event name is always MODIFYINFO_EVENT.
    explicit ModifyUserInfoEvent(quint32 tag = 0, QString flag = {})
        : _tag(tag), _flag(std::move(flag)) {}
    // The same with the event name first, as the name-first notation writes it; `eventType`
    // is kept as given.
    ModifyUserInfoEvent(const QString& eventType, quint32 tag, QString flag = {})
        : ModifyUserInfoEvent(tag, std::move(flag)) {
        type = eventType;
    }

    QString type = MODIFYINFO_EVENT;
    quint32 _tag = 0;
    QString _flag;
};

}  // namespace vexilon::core
