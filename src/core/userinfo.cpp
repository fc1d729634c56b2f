#include <vexilon/core/userinfo.h>

namespace vexilon::core {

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

void UserInfo::setUserImage(quint32 value) {
    if (m_userImage == value) return;
    m_userImage = value;
    emit userImageChanged();
}

void UserInfo::setUserid(quint32 value) {
    if (m_userid == value) return;
    m_userid = value;
    emit useridChanged();
}

void UserInfo::setUsername(const QString& value) {
    if (m_username == value) return;
    m_username = value;
    emit usernameChanged();
}

void UserInfo::setPassword(const QString& value) {
    if (m_password == value) return;
    m_password = value;
    emit passwordChanged();
}

void UserInfo::setSession(const QString& value) {
    if (m_session == value) return;
    m_session = value;
    emit sessionChanged();
}

void UserInfo::setPwdMD5(const QString& value) {
    if (m_pwdMD5 == value) return;
    m_pwdMD5 = value;
    emit pwdMD5Changed();
}

void UserInfo::setMoney(quint32 value) {
    if (m_money == value) return;
    m_money = value;
    emit moneyChanged();
}

void UserInfo::setVip(quint32 value) {
    if (m_vip == value) return;
    m_vip = value;
    emit vipChanged();
}

void UserInfo::setUserRank(quint32 value) {
    if (m_userRank == value) return;
    m_userRank = value;
    emit userRankChanged();
}

void UserInfo::setBOwner(bool value) {
    if (m_bOwner == value) return;
    m_bOwner = value;
    emit bOwnerChanged();
}

void UserInfo::setCountry(const QString& value) {
    if (m_country == value) return;
    m_country = value;
    emit countryChanged();
}

void UserInfo::setProvince(const QString& value) {
    if (m_province == value) return;
    m_province = value;
    emit provinceChanged();
}

void UserInfo::setCity(const QString& value) {
    if (m_city == value) return;
    m_city = value;
    emit cityChanged();
}

void UserInfo::setAge(const QString& value) {
    if (m_age == value) return;
    m_age = value;
    emit ageChanged();
}

void UserInfo::setEmail(const QString& value) {
    if (m_email == value) return;
    m_email = value;
    emit emailChanged();
}

void UserInfo::setTel(const QString& value) {
    if (m_tel == value) return;
    m_tel = value;
    emit telChanged();
}

void UserInfo::setHomepage(const QString& value) {
    if (m_homepage == value) return;
    m_homepage = value;
    emit homepageChanged();
}

void UserInfo::setBlog(const QString& value) {
    if (m_blog == value) return;
    m_blog = value;
    emit blogChanged();
}

void UserInfo::setQq(const QString& value) {
    if (m_qq == value) return;
    m_qq = value;
    emit qqChanged();
}

void UserInfo::setAddress(const QString& value) {
    if (m_address == value) return;
    m_address = value;
    emit addressChanged();
}

}  // namespace vexilon::core
