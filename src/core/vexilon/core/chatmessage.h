/*
 * Holds one chat line as a Record whose fields are Qt properties, so QML and other users of the
 * meta-object can read, write and watch them by name. Reads return the private members directly,
 * writes go through the setters, and the notify signals carry no value, so a listener calls the
 * getter again. The other members start at zero, false or empty, but the default of `_time`
 * differs from object to object, and the class overrides the lookup of field defaults.
 */
#pragma once
#include <vexilon/core/record.h>
#include <QDateTime>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {

// One chat line, sent or received. `_time` defaults to the moment the record is created.
class ChatMessage : public Record {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quint32 _userid READ userid WRITE setUserid NOTIFY useridChanged)
    Q_PROPERTY(QString _nickname READ nickname WRITE setNickname NOTIFY nicknameChanged)
    Q_PROPERTY(quint32 _accecpUserid READ accecpUserid WRITE setAccecpUserid NOTIFY accecpUseridChanged)
    Q_PROPERTY(QString _acceptnickname READ acceptnickname WRITE setAcceptnickname NOTIFY acceptnicknameChanged)
    Q_PROPERTY(QString _msg READ msg WRITE setMsg NOTIFY msgChanged)
    Q_PROPERTY(bool _isprivatetalk READ isprivatetalk WRITE setIsprivatetalk NOTIFY isprivatetalkChanged)
    Q_PROPERTY(QString _fontWeight READ fontWeight WRITE setFontWeight NOTIFY fontWeightChanged)
    Q_PROPERTY(QString _fontStyle READ fontStyle WRITE setFontStyle NOTIFY fontStyleChanged)
    Q_PROPERTY(QString _fontTextDecoration READ fontTextDecoration WRITE setFontTextDecoration NOTIFY fontTextDecorationChanged)
    Q_PROPERTY(quint32 _fontColor READ fontColor WRITE setFontColor NOTIFY fontColorChanged)
    Q_PROPERTY(quint32 _fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(QDateTime _time READ time WRITE setTime NOTIFY timeChanged)

public:
    ChatMessage();

    quint32 userid() const { return m_userid; }
    QString nickname() const { return m_nickname; }
    // The spelling has to match the READ entry of the property, because moc generates the call
    // from that text.
    quint32 accecpUserid() const { return m_accecpUserid; }
    QString acceptnickname() const { return m_acceptnickname; }
    QString msg() const { return m_msg; }
    bool isprivatetalk() const { return m_isprivatetalk; }
    QString fontWeight() const { return m_fontWeight; }
    QString fontStyle() const { return m_fontStyle; }
    QString fontTextDecoration() const { return m_fontTextDecoration; }
    quint32 fontColor() const { return m_fontColor; }
    quint32 fontSize() const { return m_fontSize; }
    QDateTime time() const { return m_time; }

    void setUserid(quint32 value);
    void setNickname(const QString& value);
    void setAccecpUserid(quint32 value);
    void setAcceptnickname(const QString& value);
    void setMsg(const QString& value);
    void setIsprivatetalk(bool value);
    void setFontWeight(const QString& value);
    void setFontStyle(const QString& value);
    void setFontTextDecoration(const QString& value);
    void setFontColor(quint32 value);
    void setFontSize(quint32 value);
    void setTime(const QDateTime& value);

protected:
    // Receives the property being asked about, so one override can answer for several fields. No
    // shared constant could serve for `_time`, as two records made at different moments have
    // different defaults.
    QVariant fieldDefault(const QMetaProperty& property) const override;

signals:
    void useridChanged();
    void nicknameChanged();
    void accecpUseridChanged();
    void acceptnicknameChanged();
    void msgChanged();
    void isprivatetalkChanged();
    void fontWeightChanged();
    void fontStyleChanged();
    void fontTextDecorationChanged();
    void fontColorChanged();
    void fontSizeChanged();
    void timeChanged();

private:
    // Not declared as a property, so QML and property enumeration do not see it, unlike m_time.
    QDateTime mCreated;
    quint32 m_userid = 0;
    QString m_nickname{};
    quint32 m_accecpUserid = 0;
    QString m_acceptnickname{};
    QString m_msg{};
    bool m_isprivatetalk = false;
    QString m_fontWeight{};
    QString m_fontStyle{};
    QString m_fontTextDecoration{};
    quint32 m_fontColor = 0;
    quint32 m_fontSize = 0;
    // Braces alone give an invalid QDateTime, not the current time. Since time() returns this
    // member as it is, the creation moment must be stored here by the time construction ends.
    QDateTime m_time{};
};

}  // namespace vexilon::core
