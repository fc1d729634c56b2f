/*
 * Implements a chat message whose setters all pass their member, the new value and the matching
 * change signal to assign(). The creation moment is kept apart in mCreated, which both fills the
 * time field at first and serves as that field's default.
 */
#include <vexilon/core/chatmessage.h>

namespace vexilon::core {

// Members initialise in the order the class declares them, not in the order of this list, so
// mCreated has to stay declared before m_time, which copies it.
ChatMessage::ChatMessage() : mCreated(QDateTime::currentDateTimeUtc()), m_time(mCreated) {}

void ChatMessage::setUserid(quint32 value) { assign(this, m_userid, value, &ChatMessage::useridChanged); }

void ChatMessage::setNickname(const QString& value) { assign(this, m_nickname, value, &ChatMessage::nicknameChanged); }

void ChatMessage::setAccecpUserid(quint32 value) { assign(this, m_accecpUserid, value, &ChatMessage::accecpUseridChanged); }

void ChatMessage::setAcceptnickname(const QString& value) { assign(this, m_acceptnickname, value, &ChatMessage::acceptnicknameChanged); }

void ChatMessage::setMsg(const QString& value) { assign(this, m_msg, value, &ChatMessage::msgChanged); }

void ChatMessage::setIsprivatetalk(bool value) { assign(this, m_isprivatetalk, value, &ChatMessage::isprivatetalkChanged); }

void ChatMessage::setFontWeight(const QString& value) { assign(this, m_fontWeight, value, &ChatMessage::fontWeightChanged); }

void ChatMessage::setFontStyle(const QString& value) { assign(this, m_fontStyle, value, &ChatMessage::fontStyleChanged); }

void ChatMessage::setFontTextDecoration(const QString& value) { assign(this, m_fontTextDecoration, value, &ChatMessage::fontTextDecorationChanged); }

void ChatMessage::setFontColor(quint32 value) { assign(this, m_fontColor, value, &ChatMessage::fontColorChanged); }

void ChatMessage::setFontSize(quint32 value) { assign(this, m_fontSize, value, &ChatMessage::fontSizeChanged); }

// Changes m_time alone; mCreated keeps the creation moment, so the default given by fieldDefault()
// does not move with it.
void ChatMessage::setTime(const QDateTime& value) { assign(this, m_time, value, &ChatMessage::timeChanged); }

// The default of "_time" differs per object, so a message whose time was never set still equals
// its own default. The name is compared as text: renaming the property without changing this
// string would send it to Record::fieldDefault().
QVariant ChatMessage::fieldDefault(const QMetaProperty& property) const {
    if (qstrcmp(property.name(), "_time") == 0) return mCreated;
    return Record::fieldDefault(property);
}

}  // namespace vexilon::core
