#pragma once
// An event dispatcher on Linux epoll for the back end's thread. Qt's own dispatcher hands
// every watched descriptor to poll() on every turn of the loop and walks them all again
// afterwards; with hundreds of room members that is most of what a quiet turn costs. Here a
// turn costs what is ready: descriptors are registered with the kernel once, when their
// notifier is enabled, and timers wait in an ordered queue.

#include <QAbstractEventDispatcher>
#include <atomic>
#include <cstdint>
#include <map>
#include <unordered_map>

namespace vexilon::devserver {

class EpollDispatcher final : public QAbstractEventDispatcher {
public:
    explicit EpollDispatcher(QObject* parent = nullptr);
    ~EpollDispatcher() override;
    // False when the kernel refused the epoll or the wake-up descriptor.
    bool isValid() const { return epoll_ >= 0 && wake_ >= 0; }

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;
    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;
    void wakeUp() override;
    void interrupt() override;

private:
    struct Watch {
        QSocketNotifier* notifiers[3] = {};  // read, write, exception
        std::uint32_t serial = 0;            // tells a descriptor's registrations apart
    };
    struct Timer {
        qint64 intervalMs = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        QObject* object = nullptr;
        std::multimap<qint64, int>::iterator due;  // in dueTimes_
        bool inEvent = false;                      // its timer event is being handled
    };
    void updateWatch(int fd, Watch& w);
    int activateSockets(int ready);
    int activateTimers();
    int waitMs() const;  // until the next timer, -1 without one
    void schedule(int timerId, Timer& t, qint64 dueNs);

    int epoll_ = -1;
    int wake_ = -1;  // eventfd that wakeUp() writes
    std::uint32_t nextSerial_ = 1;
    std::unordered_map<int, Watch> watches_;
    std::unordered_map<int, Timer> timers_;
    std::multimap<qint64, int> dueTimes_;  // monotonic ns -> timer id
    std::atomic<bool> interrupted_{false};
};

}  // namespace vexilon::devserver
