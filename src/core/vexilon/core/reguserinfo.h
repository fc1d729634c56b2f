/*
 * Holds the values of a sign-up as a Record, so the inherited fields() and setFields() can reach
 * them by property name. Each property pairs a getter, a setter and a change signal, which lets
 * QML bind to it.
 */
#pragma once
#include <vexilon/core/record.h>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {

// The registration in progress.
class RegUserInfo : public Record {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quint32 _userid READ userid WRITE setUserid NOTIFY useridChanged)
    Q_PROPERTY(QString _password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString _pwdMD5 READ pwdMD5 WRITE setPwdMD5 NOTIFY pwdMD5Changed)

public:
    // Fields in table order, each defaulting to the field's default.
    explicit RegUserInfo(
        quint32 userid = 0,
        const QString& password = {},
        const QString& pwdMD5 = {});

    quint32 userid() const { return m_userid; }
    QString password() const { return m_password; }
    QString pwdMD5() const { return m_pwdMD5; }

    // As WRITE functions of the properties, these also run for assignments from QML and for
    // QMetaProperty::write().
    void setUserid(quint32 value);
    void setPassword(const QString& value);
    void setPwdMD5(const QString& value);

signals:
    void useridChanged();
    void passwordChanged();
    void pwdMD5Changed();

private:
    quint32 m_userid = 0;
    QString m_password{};
    QString m_pwdMD5{};
};

}  // namespace vexilon::core
