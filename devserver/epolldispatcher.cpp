/*
 * An event loop for Qt built on one epoll instance, which watches sockets together with an eventfd
 * that can be written to end a wait. processEvents() sends posted events, sleeps for as long as
 * waitMs() allows, then activates the socket notifiers and after them the timers that are due.
 * Timers live in two linked containers, timers_ by id and dueTimes_ by due time, and an entry must
 * enter and leave both together. Handlers may add or drop notifiers and timers during delivery, so
 * these are looked up again rather than held across a handler.
 */
#include <vexilon/devserver/epolldispatcher.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <cerrno>
#include <ctime>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace vexilon::devserver {

namespace {

constexpr int kMaxEvents = 256;

qint64 nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The serial sits in the upper half and the descriptor in the lower: descriptor 7 with serial 3
// gives 0x0000000300000007. Comparing the whole key tells an old watch from a newer one on the
// same number.
std::uint64_t key(int fd, std::uint32_t serial) { return (std::uint64_t(serial) << 32) | std::uint32_t(fd); }

}  // namespace

EpollDispatcher::EpollDispatcher(QObject* parent) : QAbstractEventDispatcher(parent) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ >= 0 && wake_ >= 0) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = key(wake_, 0);
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &e);
    }
}

EpollDispatcher::~EpollDispatcher() {
    if (wake_ >= 0) ::close(wake_);
    if (epoll_ >= 0) ::close(epoll_);
}

// Brings the kernel's event mask in line with the three notifier slots. With none left the watch
// is erased, so w dangles when this returns and the caller must not touch it.
void EpollDispatcher::updateWatch(int fd, Watch& w) {
    std::uint32_t events = 0;
    if (w.notifiers[0]) events |= EPOLLIN;
    if (w.notifiers[1]) events |= EPOLLOUT;
    if (w.notifiers[2]) events |= EPOLLPRI;
    if (!events) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        watches_.erase(fd);
        return;
    }
    epoll_event e{};
    e.events = events;
    e.data.u64 = key(fd, w.serial);
    // The kernel forgets a descriptor when it is closed, and a new one may come with its
    // number while we still know the old: whichever of add and change fits is used.
    if (::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e) != 0 && errno == ENOENT)
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
}

void EpollDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    const int fd = int(notifier->socket());
    const int type = int(notifier->type());
    if (fd < 0 || type < 0 || type > 2) return;
    auto [it, added] = watches_.try_emplace(fd);
    Watch& w = it->second;
    if (added) {
        w.serial = nextSerial_++;
        if (nextSerial_ == 0) nextSerial_ = 1;  // 0 is the wake-up descriptor's
        epoll_event e{};
        e.events = 0;
        e.data.u64 = key(fd, w.serial);
        // EEXIST means the kernel still has an entry under this number; changing it replaces the
        // old key, so its events arrive with the new serial.
        if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) != 0 && errno == EEXIST)
            ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &e);
    }
    w.notifiers[type] = notifier;
    updateWatch(fd, w);
}

void EpollDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    const auto it = watches_.find(int(notifier->socket()));
    if (it == watches_.end()) return;
    for (QSocketNotifier*& n : it->second.notifiers)
        if (n == notifier) n = nullptr;
    updateWatch(it->first, it->second);
}

// Moves a timer to a new due time. t.due must be a live entry or end(), not an unset iterator,
// which is why registerTimer() assigns it before calling here.
void EpollDispatcher::schedule(int timerId, Timer& t, qint64 dueNs) {
    if (t.due != dueTimes_.end()) dueTimes_.erase(t.due);
    t.due = dueTimes_.emplace(dueNs, timerId);
}

void EpollDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) {
    unregisterTimer(timerId);
    Timer& t = timers_[timerId];
    t.due = dueTimes_.end();
    t.intervalMs = interval;
    t.type = timerType;
    t.object = object;
    t.inEvent = false;
    schedule(timerId, t, nowNs() + interval * 1000000);
}

bool EpollDispatcher::unregisterTimer(int timerId) {
    const auto it = timers_.find(timerId);
    if (it == timers_.end()) return false;
    dueTimes_.erase(it->second.due);
    timers_.erase(it);
    return true;
}

bool EpollDispatcher::unregisterTimers(QObject* object) {
    bool any = false;
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.object == object) {
            dueTimes_.erase(it->second.due);
            it = timers_.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollDispatcher::registeredTimers(QObject* object) const {
    QList<TimerInfo> out;
    for (const auto& [id, t] : timers_)
        if (t.object == object) out.append(TimerInfo(id, int(t.intervalMs), t.type));
    return out;
}

int EpollDispatcher::remainingTime(int timerId) {
    const auto it = timers_.find(timerId);
    if (it == timers_.end()) return -1;
    const qint64 left = it->second.due->first - nowNs();
    // Rounded up, so 1500000 ns left reads as 2 ms and a caller who waits that long does not come
    // too early.
    return left <= 0 ? 0 : int((left + 999999) / 1000000);
}

void EpollDispatcher::wakeUp() {
    const std::uint64_t one = 1;
    // Writes add up in the eventfd's counter, so several wake-ups before a read cost the loop one
    // return from its wait.
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
}

void EpollDispatcher::interrupt() {
    // The flag stops a pass that has not begun to wait, and the wake-up ends one that has.
    interrupted_.store(true);
    wakeUp();
}

int EpollDispatcher::waitMs() const {
    // A timer whose event is still being handled (a nested loop inside it) does not count.
    for (const auto& [due, id] : dueTimes_) {
        if (timers_.at(id).inEvent) continue;
        const qint64 left = due - nowNs();
        // Rounding up avoids spinning with a zero wait through the last fraction of a millisecond.
        // The cap of one day, 86400000 ms, keeps the value within an int; a longer timer takes
        // another pass.
        return left <= 0 ? 0 : int(std::min<qint64>((left + 999999) / 1000000, 24 * 3600 * 1000));
    }
    return -1;
}

bool EpollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    interrupted_.store(false);
    emit awake();
    QCoreApplication::sendPostedEvents();
    // Whatever is posted from now on (here or from another thread) writes the wake-up
    // descriptor, so waiting below cannot miss it.
    const bool canWait = !interrupted_.load() && flags.testFlag(QEventLoop::WaitForMoreEvents);
    if (canWait) emit aboutToBlock();
    if (interrupted_.load()) return false;
    epoll_event events[kMaxEvents];
    int ready;
    // waitMs() is worked out afresh on a retry, so a signal does not lengthen the wait.
    do
        ready = ::epoll_wait(epoll_, events, kMaxEvents, canWait ? waitMs() : 0);
    while (ready < 0 && errno == EINTR);
    if (canWait) emit awake();
    int handled = 0;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> sockets;
    sockets.reserve(std::size_t(std::max(ready, 0)));
    for (int i = 0; i < ready; ++i) {
        const std::uint64_t k = events[i].data.u64;  // the struct is packed: copied out
        const std::uint32_t mask = events[i].events;
        if (k == key(wake_, 0)) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(wake_, &count, sizeof count);
            continue;
        }
        sockets.emplace_back(k, mask);
    }
    if (!flags.testFlag(QEventLoop::ExcludeSocketNotifiers)) {
        for (const auto& [k, mask] : sockets) {
            const int fd = int(std::uint32_t(k));
            // Read, write, exception, as Qt's own dispatcher: errors wake them all and a
            // hang-up the reader, who learn of it from the socket.
            const bool wanted[3] = {(mask & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0, (mask & (EPOLLOUT | EPOLLERR)) != 0,
                                    (mask & (EPOLLPRI | EPOLLERR)) != 0};
            for (int type = 0; type < 3; ++type) {
                if (!wanted[type]) continue;
                // Looked up again each time: an earlier handler may have dropped it.
                const auto it = watches_.find(fd);
                // The watch may have been erased and the number taken again: an event for
                // descriptor 9 with serial 4 does not reach a watch with serial 5.
                if (it == watches_.end() || key(fd, it->second.serial) != k) break;
                QSocketNotifier* n = it->second.notifiers[type];
                if (!n) continue;
                QEvent activation(QEvent::SockAct);
                QCoreApplication::sendEvent(n, &activation);
                ++handled;
            }
        }
    }
    if (!flags.testFlag(QEventLoop::X11ExcludeTimers)) handled += activateTimers();
    return handled > 0;
}

int EpollDispatcher::activateTimers() {
    const qint64 now = nowNs();
    // The ids are copied first since handlers change dueTimes_. A timer thus fires at most once in
    // this pass, even with interval 0, and sockets get their turn in between.
    std::vector<int> due;
    for (auto it = dueTimes_.begin(); it != dueTimes_.end() && it->first <= now; ++it) due.push_back(it->second);
    int fired = 0;
    for (const int id : due) {
        auto it = timers_.find(id);
        if (it == timers_.end() || it->second.inEvent) continue;
        Timer& t = it->second;
        // The next time counts from when this one was due, unless the loop fell a whole
        // interval behind.
        qint64 next = t.due->first + t.intervalMs * 1000000;
        // With an interval of 100 ms and a due time of 1000: at 1030 the next is 1100, but at 1250
        // that has passed, so it becomes 1350 and the missed ticks are dropped.
        if (next <= now) next = now + t.intervalMs * 1000000;
        schedule(id, t, next);
        t.inEvent = true;
        QObject* object = t.object;
        QTimerEvent e(id);
        QCoreApplication::sendEvent(object, &e);
        ++fired;
        // The handler may have unregistered this timer, which leaves t dangling, so it is found
        // again by id.
        it = timers_.find(id);
        if (it != timers_.end()) it->second.inEvent = false;
    }
    return fired;
}

}  // namespace vexilon::devserver
