#pragma once
// The remembered password, kept in the platform's protected credential storage through
// QtKeychain (the Secret Service on Linux desktops, the Keystore on Android, the Keychain on
// iOS). There is one entry for the application. Nothing is ever written anywhere else: where
// the store is unavailable, writing fails and the caller tells the user.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace vexilon::platform {

class CredentialStore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Availability availability READ availability NOTIFY availabilityChanged)
public:
    enum class Availability { Unknown, Available, Unavailable };
    Q_ENUM(Availability)

    enum class Outcome { Ok, NotFound, Unavailable, Failed };
    Q_ENUM(Outcome)

    explicit CredentialStore(QObject* parent = nullptr);

    // The store entry's service and key. The defaults name the application's one entry;
    // tests use a service of their own so that they never touch a user's real entry.
    static QString defaultService();
    static void setServiceForTesting(const QString& service);
    // Tests: every write ends with `outcome` (a declined dialog, a failing store) without
    // reaching the store; none restores real writes.
    static void setWriteOutcomeForTesting(std::optional<Outcome> outcome);

    Availability availability() const { return availability_; }

    using ReadDone = std::function<void(Outcome, const QString& password)>;
    using WriteDone = std::function<void(Outcome)>;

    // Asynchronous; the callbacks run on this object's thread, never before the call returns.
    void read(ReadDone done);
    void write(const QString& password, WriteDone done = {});
    void remove(WriteDone done = {});

    // QML: the same, answered by the signals below.
    Q_INVOKABLE void readPassword();
    Q_INVOKABLE void writePassword(const QString& password);
    // Finds out whether the store works without changing it (a read whose result is dropped).
    Q_INVOKABLE void probe();

signals:
    void availabilityChanged();
    // found is false when nothing is stored or the store could not be read.
    void passwordRead(bool found, const QString& password);
    void passwordWritten(bool ok);

private:
    void note(Outcome outcome);
    Availability availability_ = Availability::Unknown;
};

}  // namespace vexilon::platform
