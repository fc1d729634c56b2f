/*
 * Describes one user as a Record of numbers, texts and an owner flag, readable from C++ through
 * getters and from QML through the underscored properties. The property order is also the order of
 * the constructor's arguments and of the list that fields() returns. The picture number comes
 * before the user number, so UserInfo(0, 42) describes user 42, while UserInfo(42) sets only the
 * picture. One object can be held in several places at once through shared pointers, for example
 * as the data of a SortListUserInfo, and a change made through a setter is then seen by all
 * holders.
 */
#pragma once
#include <vexilon/core/record.h>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {

// A user: the signed-in user, an online-list entry, the profile sent by the profile editor,
// the user who left the room.
class UserInfo : public Record {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quint32 _userImage READ userImage WRITE setUserImage NOTIFY userImageChanged)
    Q_PROPERTY(quint32 _userid READ userid WRITE setUserid NOTIFY useridChanged)
    Q_PROPERTY(QString _username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString _password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString _session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString _pwdMD5 READ pwdMD5 WRITE setPwdMD5 NOTIFY pwdMD5Changed)
    Q_PROPERTY(quint32 _money READ money WRITE setMoney NOTIFY moneyChanged)
    Q_PROPERTY(quint32 _vip READ vip WRITE setVip NOTIFY vipChanged)
    Q_PROPERTY(quint32 _userRank READ userRank WRITE setUserRank NOTIFY userRankChanged)
    Q_PROPERTY(bool _bOwner READ bOwner WRITE setBOwner NOTIFY bOwnerChanged)
    Q_PROPERTY(QString _country READ country WRITE setCountry NOTIFY countryChanged)
    Q_PROPERTY(QString _province READ province WRITE setProvince NOTIFY provinceChanged)
    Q_PROPERTY(QString _city READ city WRITE setCity NOTIFY cityChanged)
    Q_PROPERTY(QString _age READ age WRITE setAge NOTIFY ageChanged)
    Q_PROPERTY(QString _email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString _tel READ tel WRITE setTel NOTIFY telChanged)
    Q_PROPERTY(QString _homepage READ homepage WRITE setHomepage NOTIFY homepageChanged)
    Q_PROPERTY(QString _blog READ blog WRITE setBlog NOTIFY blogChanged)
    Q_PROPERTY(QString _qq READ qq WRITE setQq NOTIFY qqChanged)
    Q_PROPERTY(QString _address READ address WRITE setAddress NOTIFY addressChanged)

public:
    // Fields in table order, each defaulting to the field's default.
    explicit UserInfo(
        quint32 userImage = 0,
        quint32 userid = 0,
        const QString& username = {},
        const QString& password = {},
        const QString& session = {},
        const QString& pwdMD5 = {},
        quint32 money = 0,
        quint32 vip = 0,
        quint32 userRank = 0,
        bool bOwner = false,
        const QString& country = {},
        const QString& province = {},
        const QString& city = {},
        const QString& age = {},
        const QString& email = {},
        const QString& tel = {},
        const QString& homepage = {},
        const QString& blog = {},
        const QString& qq = {},
        const QString& address = {});

    // Each getter hands out a copy, so the record changes only through the setters or through the
    // Record methods that fill its fields.
    quint32 userImage() const { return m_userImage; }
    quint32 userid() const { return m_userid; }
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    QString session() const { return m_session; }
    QString pwdMD5() const { return m_pwdMD5; }
    quint32 money() const { return m_money; }
    quint32 vip() const { return m_vip; }
    quint32 userRank() const { return m_userRank; }
    bool bOwner() const { return m_bOwner; }
    QString country() const { return m_country; }
    QString province() const { return m_province; }
    QString city() const { return m_city; }
    // The age is text, not a number. By the rules of Record::setFields() a numeric value for _age
    // has the wrong type, so the field falls back to its default instead of being converted.
    QString age() const { return m_age; }
    QString email() const { return m_email; }
    QString tel() const { return m_tel; }
    QString homepage() const { return m_homepage; }
    QString blog() const { return m_blog; }
    QString qq() const { return m_qq; }
    QString address() const { return m_address; }

    // The numeric setters take quint32, so a negative argument wraps: -1 becomes 4294967295.
    // Record::setFields() wraps numbers the same way, so an incoming 4294967298 is stored as 2.
    void setUserImage(quint32 value);
    void setUserid(quint32 value);
    void setUsername(const QString& value);
    void setPassword(const QString& value);
    void setSession(const QString& value);
    void setPwdMD5(const QString& value);
    void setMoney(quint32 value);
    void setVip(quint32 value);
    void setUserRank(quint32 value);
    void setBOwner(bool value);
    void setCountry(const QString& value);
    void setProvince(const QString& value);
    void setCity(const QString& value);
    void setAge(const QString& value);
    void setEmail(const QString& value);
    void setTel(const QString& value);
    void setHomepage(const QString& value);
    void setBlog(const QString& value);
    void setQq(const QString& value);
    void setAddress(const QString& value);

signals:
    // One signal per property, named as its NOTIFY, so a QML binding on one field is not evaluated
    // again when another field changes. None carries the value; listeners read the getter.
    void userImageChanged();
    void useridChanged();
    void usernameChanged();
    void passwordChanged();
    void sessionChanged();
    void pwdMD5Changed();
    void moneyChanged();
    void vipChanged();
    void userRankChanged();
    void bOwnerChanged();
    void countryChanged();
    void provinceChanged();
    void cityChanged();
    void ageChanged();
    void emailChanged();
    void telChanged();
    void homepageChanged();
    void blogChanged();
    void qqChanged();
    void addressChanged();

private:
    // The initial values match the constructor's default arguments: zero for numbers, empty for
    // texts and false for the flag. Members are initialised in this order, whatever order a
    // constructor's initialiser list uses.
    quint32 m_userImage = 0;
    quint32 m_userid = 0;
    QString m_username{};
    QString m_password{};
    QString m_session{};
    QString m_pwdMD5{};
    quint32 m_money = 0;
    quint32 m_vip = 0;
    quint32 m_userRank = 0;
    bool m_bOwner = false;
    QString m_country{};
    QString m_province{};
    QString m_city{};
    QString m_age{};
    QString m_email{};
    QString m_tel{};
    QString m_homepage{};
    QString m_blog{};
    QString m_qq{};
    QString m_address{};
};

}  // namespace vexilon::core
