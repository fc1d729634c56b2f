/*
 * Stores a user's profile as plain fields, filled at once by the constructor or one at a time by
 * the setters. Every setter hands its field, the new value and the matching change signal to the
 * shared assign helper, so a new field needs all three to agree. No setter touches a second field,
 * so related values must be set separately.
 */
#include <vexilon/core/userinfo.h>

namespace vexilon::core {

// Writes the members directly, so no change signal is emitted while constructing. Neighbouring
// parameters often share a type: swapping password, session and pwdMD5, or money and vip, still
// compiles and silently fills the wrong fields.
UserInfo::UserInfo(
    quint32 userImage,
    quint32 userid,
    const QString& username,
    const QString& password,
    const QString& session,
    const QString& pwdMD5,
    quint32 money,
    quint32 vip,
    quint32 userRank,
    bool bOwner,
    const QString& country,
    const QString& province,
    const QString& city,
    const QString& age,
    const QString& email,
    const QString& tel,
    const QString& homepage,
    const QString& blog,
    const QString& qq,
    const QString& address)
    : m_userImage(userImage),
      m_userid(userid),
      m_username(username),
      m_password(password),
      m_session(session),
      m_pwdMD5(pwdMD5),
      m_money(money),
      m_vip(vip),
      m_userRank(userRank),
      m_bOwner(bOwner),
      m_country(country),
      m_province(province),
      m_city(city),
      m_age(age),
      m_email(email),
      m_tel(tel),
      m_homepage(homepage),
      m_blog(blog),
      m_qq(qq),
      m_address(address) {}

void UserInfo::setUserImage(quint32 value) { assign(this, m_userImage, value, &UserInfo::userImageChanged); }

// The online list indexes a record by the ID it had when put, so changing it afterwards does not
// move that key.
void UserInfo::setUserid(quint32 value) { assign(this, m_userid, value, &UserInfo::useridChanged); }

void UserInfo::setUsername(const QString& value) { assign(this, m_username, value, &UserInfo::usernameChanged); }

// Leaves m_pwdMD5 as it was; a caller that changes the password must set the digest too.
void UserInfo::setPassword(const QString& value) { assign(this, m_password, value, &UserInfo::passwordChanged); }

void UserInfo::setSession(const QString& value) { assign(this, m_session, value, &UserInfo::sessionChanged); }

void UserInfo::setPwdMD5(const QString& value) { assign(this, m_pwdMD5, value, &UserInfo::pwdMD5Changed); }

// A SortListUserInfo entry has its own money value, which this does not update.
void UserInfo::setMoney(quint32 value) { assign(this, m_money, value, &UserInfo::moneyChanged); }

void UserInfo::setVip(quint32 value) { assign(this, m_vip, value, &UserInfo::vipChanged); }

void UserInfo::setUserRank(quint32 value) { assign(this, m_userRank, value, &UserInfo::userRankChanged); }

void UserInfo::setBOwner(bool value) { assign(this, m_bOwner, value, &UserInfo::bOwnerChanged); }

void UserInfo::setCountry(const QString& value) { assign(this, m_country, value, &UserInfo::countryChanged); }

void UserInfo::setProvince(const QString& value) { assign(this, m_province, value, &UserInfo::provinceChanged); }

void UserInfo::setCity(const QString& value) { assign(this, m_city, value, &UserInfo::cityChanged); }

void UserInfo::setAge(const QString& value) { assign(this, m_age, value, &UserInfo::ageChanged); }

void UserInfo::setEmail(const QString& value) { assign(this, m_email, value, &UserInfo::emailChanged); }

void UserInfo::setTel(const QString& value) { assign(this, m_tel, value, &UserInfo::telChanged); }

void UserInfo::setHomepage(const QString& value) { assign(this, m_homepage, value, &UserInfo::homepageChanged); }

void UserInfo::setBlog(const QString& value) { assign(this, m_blog, value, &UserInfo::blogChanged); }

void UserInfo::setQq(const QString& value) { assign(this, m_qq, value, &UserInfo::qqChanged); }

void UserInfo::setAddress(const QString& value) { assign(this, m_address, value, &UserInfo::addressChanged); }

}  // namespace vexilon::core
