/*
 * Turns each request on the remembered password into one asynchronous QtKeychain job. Every job is
 * built by makeJob() with the same service and key, and its error is reduced to an Outcome. That
 * outcome first goes through note(), which keeps the availability property current, and then to
 * the caller's callback. The QML entry points wrap the callback versions and answer with signals.
 */
#include "vexilon/platform/credentialstore.h"

#include <qt6keychain/keychain.h>

namespace vexilon::platform {
namespace {

using namespace Qt::StringLiterals;

// Returned by reference so that a test can replace the name. The change affects jobs made
// afterwards.
QString& serviceName() {
    static QString name = CredentialStore::defaultService();
    return name;
}

const QString kKey = u"remembered-password"_s;

CredentialStore::Outcome outcomeOf(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError: return CredentialStore::Outcome::Ok;
    case QKeychain::EntryNotFound: return CredentialStore::Outcome::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::AccessDenied: return CredentialStore::Outcome::Unavailable;
    // The store is there; the user declined its dialog.
    case QKeychain::AccessDeniedByUser: return CredentialStore::Outcome::Failed;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::OtherError: break;
    }
    // The Secret Service reports a missing session bus or daemon as OtherError.
    return CredentialStore::Outcome::Unavailable;
}

// Jobs have no parent: a write started just before its screen goes away still completes.
template <class Job>
Job* makeJob() {
    // The job deletes itself after finishing, so its pointer is good only until the finished()
    // handlers have run.
    auto* job = new Job(serviceName());
    job->setAutoDelete(true);
    job->setInsecureFallback(false);  // never a plain-text file when the store is missing
    job->setKey(kKey);
    return job;
}

}  // namespace

CredentialStore::CredentialStore(QObject* parent) : QObject(parent) {}

QString CredentialStore::defaultService() { return u"Vexilon"_s; }

void CredentialStore::setServiceForTesting(const QString& service) { serviceName() = service; }

// NotFound proves that the store answered, so it counts as Available. Failed says nothing either
// way: after Available, a declined dialog leaves Available in place and emits no signal.
void CredentialStore::note(Outcome outcome) {
    Availability now = availability_;
    if (outcome == Outcome::Ok || outcome == Outcome::NotFound) now = Availability::Available;
    else if (outcome == Outcome::Unavailable) now = Availability::Unavailable;
    if (now != availability_) {
        availability_ = now;
        emit availabilityChanged();
    }
}

void CredentialStore::read(ReadDone done) {
    auto* job = makeJob<QKeychain::ReadPasswordJob>();
    // With this object as the context, destroying it drops the callback while the parentless job
    // carries on.
    connect(job, &QKeychain::Job::finished, this, [this, job, done = std::move(done)] {
        Outcome outcome = outcomeOf(job->error());
        note(outcome);
        if (done) done(outcome, outcome == Outcome::Ok ? job->textData() : QString());
    });
    job->start();
}

static std::optional<CredentialStore::Outcome>& simulatedWriteOutcome() {
    static std::optional<CredentialStore::Outcome> outcome;
    return outcome;
}

void CredentialStore::setWriteOutcomeForTesting(std::optional<Outcome> outcome) {
    simulatedWriteOutcome() = outcome;
}

void CredentialStore::write(const QString& password, WriteDone done) {
    if (const auto simulated = simulatedWriteOutcome()) {
        // Queued so that a simulated write, like a real one, never calls back before write() has
        // returned.
        QMetaObject::invokeMethod(this, [this, outcome = *simulated, done = std::move(done)] {
            note(outcome);
            if (done) done(outcome);
        }, Qt::QueuedConnection);
        return;
    }
    auto* job = makeJob<QKeychain::WritePasswordJob>();
    job->setTextData(password);
    connect(job, &QKeychain::Job::finished, this, [this, job, done = std::move(done)] {
        Outcome outcome = outcomeOf(job->error());
        note(outcome);
        if (done) done(outcome);
    });
    job->start();
}

// The simulated write outcome is not consulted here, so a removal reaches the store even while one
// is set.
void CredentialStore::remove(WriteDone done) {
    auto* job = makeJob<QKeychain::DeletePasswordJob>();
    connect(job, &QKeychain::Job::finished, this, [this, job, done = std::move(done)] {
        Outcome outcome = outcomeOf(job->error());
        note(outcome);
        if (done) done(outcome);
    });
    job->start();
}

void CredentialStore::readPassword() {
    read([this](Outcome outcome, const QString& password) {
        // NotFound, Unavailable and Failed all become false here; the availability property helps
        // tell them apart.
        emit passwordRead(outcome == Outcome::Ok, password);
    });
}

void CredentialStore::writePassword(const QString& password) {
    write(password, [this](Outcome outcome) { emit passwordWritten(outcome == Outcome::Ok); });
}

void CredentialStore::probe() {
    // The empty callback is skipped in read(), but note() still runs and updates the availability.
    read({});
}

}  // namespace vexilon::platform
