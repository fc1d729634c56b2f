/*
 * Holds the ID, password and password digest of a registration; the digest must be set along with
 * the password, since setPassword does not update it.
 */
#include <vexilon/core/reguserinfo.h>

namespace vexilon::core {

RegUserInfo::RegUserInfo(
    quint32 userid,
    const QString& password,
    const QString& pwdMD5)
    : m_userid(userid),
      m_password(password),
      m_pwdMD5(pwdMD5) {}

void RegUserInfo::setUserid(quint32 value) { assign(this, m_userid, value, &RegUserInfo::useridChanged); }

void RegUserInfo::setPassword(const QString& value) { assign(this, m_password, value, &RegUserInfo::passwordChanged); }

void RegUserInfo::setPwdMD5(const QString& value) { assign(this, m_pwdMD5, value, &RegUserInfo::pwdMD5Changed); }

}  // namespace vexilon::core
