/*
 * Carries a room's title texts, version strings, download addresses and an update flag as one
 * Record. C++ reads and writes them through plain getters and setters, while QML and the inherited
 * fields() and setFields() use the property names with the leading underscore. Those names,
 * spelled as they stand, are the keys setFields() looks for, so renaming a property makes it miss
 * its value in incoming data. The constructor's arguments follow the property order, and nine of
 * them are strings in a row, so the compiler cannot notice two that are swapped.
 */
#pragma once
#include <vexilon/core/record.h>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {

// The room's title and the server's version information for this client.
class RoomTitleInfo : public Record {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString _title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString _desribe READ desribe WRITE setDesribe NOTIFY desribeChanged)
    Q_PROPERTY(QString _shareUrl READ shareUrl WRITE setShareUrl NOTIFY shareUrlChanged)
    Q_PROPERTY(QString _clientVer READ clientVer WRITE setClientVer NOTIFY clientVerChanged)
    Q_PROPERTY(QString _serverVer READ serverVer WRITE setServerVer NOTIFY serverVerChanged)
    Q_PROPERTY(QString _serverIphoneVer READ serverIphoneVer WRITE setServerIphoneVer NOTIFY serverIphoneVerChanged)
    Q_PROPERTY(QString _serverAndroidVer READ serverAndroidVer WRITE setServerAndroidVer NOTIFY serverAndroidVerChanged)
    Q_PROPERTY(QString _downloadUrl READ downloadUrl WRITE setDownloadUrl NOTIFY downloadUrlChanged)
    Q_PROPERTY(QString _downloadIPhoneUrl READ downloadIPhoneUrl WRITE setDownloadIPhoneUrl NOTIFY downloadIPhoneUrlChanged)
    Q_PROPERTY(bool _bUpdate READ bUpdate WRITE setBUpdate NOTIFY bUpdateChanged)

public:
    // Fields in table order, each defaulting to the field's default.
    explicit RoomTitleInfo(
        const QString& title = {},
        const QString& desribe = {},
        const QString& shareUrl = {},
        const QString& clientVer = {},
        const QString& serverVer = {},
        const QString& serverIphoneVer = {},
        const QString& serverAndroidVer = {},
        const QString& downloadUrl = {},
        const QString& downloadIPhoneUrl = {},
        bool bUpdate = false);

    // The strings come back by value, so a caller that changes its copy does not touch the record;
    // Qt shares the text until then, which keeps the copy cheap.
    QString title() const { return m_title; }
    QString desribe() const { return m_desribe; }
    QString shareUrl() const { return m_shareUrl; }
    QString clientVer() const { return m_clientVer; }
    QString serverVer() const { return m_serverVer; }
    QString serverIphoneVer() const { return m_serverIphoneVer; }
    QString serverAndroidVer() const { return m_serverAndroidVer; }
    QString downloadUrl() const { return m_downloadUrl; }
    QString downloadIPhoneUrl() const { return m_downloadIPhoneUrl; }
    bool bUpdate() const { return m_bUpdate; }

    void setTitle(const QString& value);
    void setDesribe(const QString& value);
    void setShareUrl(const QString& value);
    void setClientVer(const QString& value);
    void setServerVer(const QString& value);
    void setServerIphoneVer(const QString& value);
    void setServerAndroidVer(const QString& value);
    void setDownloadUrl(const QString& value);
    void setDownloadIPhoneUrl(const QString& value);
    void setBUpdate(bool value);

signals:
    // The signals carry no value; a listener calls the matching getter to learn the new one.
    void titleChanged();
    void desribeChanged();
    void shareUrlChanged();
    void clientVerChanged();
    void serverVerChanged();
    void serverIphoneVerChanged();
    void serverAndroidVerChanged();
    void downloadUrlChanged();
    void downloadIPhoneUrlChanged();
    void bUpdateChanged();

private:
    // These initial values equal the constructor's default arguments, so a new default belongs in
    // both places.
    QString m_title{};
    QString m_desribe{};
    QString m_shareUrl{};
    QString m_clientVer{};
    QString m_serverVer{};
    QString m_serverIphoneVer{};
    QString m_serverAndroidVer{};
    QString m_downloadUrl{};
    QString m_downloadIPhoneUrl{};
    bool m_bUpdate = false;
};

}  // namespace vexilon::core
