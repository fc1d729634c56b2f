#pragma once
// Runs the slow password hashes off the service thread, on a few threads of their own; the
// outcomes come back to the service thread in the order the work was handed in, so that
// sign-ins are answered in the order they came.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <cstdint>
#include <functional>
#include <map>

namespace vexilon::devserver {

class HashWorker : public QObject {
    Q_OBJECT
public:
    // Work waiting or running at once; more is refused, so that a flood of sign-ins cannot
    // queue without end.
    static constexpr int kMaxPending = 64;

    explicit HashWorker(QObject* parent = nullptr);
    ~HashWorker() override;

    // Runs work on a worker thread, then done(result) here, unless context is gone by then.
    // False (and nothing runs) when too much is pending.
    bool run(std::function<QByteArray()> work, QObject* context, std::function<void(const QByteArray&)> done);
    int pending() const { return static_cast<int>(jobs_.size()); }

private:
    struct Job {
        QPointer<QObject> context;
        std::function<void(const QByteArray&)> done;
        bool finished = false;
        QByteArray result;
    };
    void finished(std::uint64_t serial, const QByteArray& result);

    QThreadPool pool_;
    std::map<std::uint64_t, Job> jobs_;
    std::uint64_t nextSerial_ = 0;
};

}  // namespace vexilon::devserver
