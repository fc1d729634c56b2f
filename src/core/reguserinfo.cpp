#include <vexilon/core/reguserinfo.h>

namespace vexilon::core {

RegUserInfo::RegUserInfo(
    quint32 userid,
    const QString& password,
    const QString& pwdMD5)
    : m_userid(userid),
      m_password(password),
      m_pwdMD5(pwdMD5) {}

void RegUserInfo::setUserid(quint32 value) {
    if (m_userid == value) return;
    m_userid = value;
    emit useridChanged();
}

void RegUserInfo::setPassword(const QString& value) {
    if (m_password == value) return;
    m_password = value;
    emit passwordChanged();
}

void RegUserInfo::setPwdMD5(const QString& value) {
    if (m_pwdMD5 == value) return;
    m_pwdMD5 = value;
    emit pwdMD5Changed();
}

}  // namespace vexilon::core
