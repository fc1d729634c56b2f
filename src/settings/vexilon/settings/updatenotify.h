#pragma once
// The update notice's rules: which version and download address it shows (those of the
// running edition, read from the room record), and its two answers as UpdateEvent.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexilon::core {
class RoomTitleInfo;
}

namespace vexilon::settings {

class UpdateNotify : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString _verString READ verString NOTIFY changed)
    Q_PROPERTY(QString downloadUrl READ downloadUrl NOTIFY changed)
    // Set when accepting could not open the address: what the notice then tells the user.
    Q_PROPERTY(QString openFailure READ openFailure NOTIFY changed)
public:
    explicit UpdateNotify(QObject* parent = nullptr);

    QString verString() const { return verString_; }
    QString downloadUrl() const { return downloadUrl_; }
    QString openFailure() const { return openFailure_; }

    // Reads the offered version and address for this edition from the session's room record.
    Q_INVOKABLE void init();
    void init(const core::RoomTitleInfo& info, bool isIOS);

    // Accept: opens the address in the browser and sends UpdateEvent(true, address). When no
    // browser could open it, nothing is sent, `openFailure` says so (with the address, for the
    // user to open elsewhere) and false is returned: the notice stays until declined.
    Q_INVOKABLE bool accept();
    // Decline: sends UpdateEvent(false, "").
    Q_INVOKABLE void decline();

signals:
    void changed();

private:
    QString verString_;
    QString downloadUrl_;
    QString openFailure_;
};

}  // namespace vexilon::settings
