#include <vexilon/core/chatmessage.h>

namespace vexilon::core {

ChatMessage::ChatMessage() : mCreated(QDateTime::currentDateTimeUtc()), m_time(mCreated) {}

void ChatMessage::setUserid(quint32 value) {
    if (m_userid == value) return;
    m_userid = value;
    emit useridChanged();
}

void ChatMessage::setNickname(const QString& value) {
    if (m_nickname == value) return;
    m_nickname = value;
    emit nicknameChanged();
}

void ChatMessage::setAccecpUserid(quint32 value) {
    if (m_accecpUserid == value) return;
    m_accecpUserid = value;
    emit accecpUseridChanged();
}

void ChatMessage::setAcceptnickname(const QString& value) {
    if (m_acceptnickname == value) return;
    m_acceptnickname = value;
    emit acceptnicknameChanged();
}

void ChatMessage::setMsg(const QString& value) {
    if (m_msg == value) return;
    m_msg = value;
    emit msgChanged();
}

void ChatMessage::setIsprivatetalk(bool value) {
    if (m_isprivatetalk == value) return;
    m_isprivatetalk = value;
    emit isprivatetalkChanged();
}

void ChatMessage::setFontWeight(const QString& value) {
    if (m_fontWeight == value) return;
    m_fontWeight = value;
    emit fontWeightChanged();
}

void ChatMessage::setFontStyle(const QString& value) {
    if (m_fontStyle == value) return;
    m_fontStyle = value;
    emit fontStyleChanged();
}

void ChatMessage::setFontTextDecoration(const QString& value) {
    if (m_fontTextDecoration == value) return;
    m_fontTextDecoration = value;
    emit fontTextDecorationChanged();
}

void ChatMessage::setFontColor(quint32 value) {
    if (m_fontColor == value) return;
    m_fontColor = value;
    emit fontColorChanged();
}

void ChatMessage::setFontSize(quint32 value) {
    if (m_fontSize == value) return;
    m_fontSize = value;
    emit fontSizeChanged();
}

void ChatMessage::setTime(const QDateTime& value) {
    if (m_time == value) return;
    m_time = value;
    emit timeChanged();
}

QVariant ChatMessage::fieldDefault(const QMetaProperty& property) const {
    if (qstrcmp(property.name(), "_time") == 0) return mCreated;
    return Record::fieldDefault(property);
}

}  // namespace vexilon::core
