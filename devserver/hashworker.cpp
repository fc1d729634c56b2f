/*
 * Runs jobs on a thread pool and hands their results back on this object's own thread, in the
 * order the jobs were accepted. run() files a job under a growing serial, the pool computes it,
 * and finished() holds its result until those before it are out.
 */
#include <vexilon/devserver/hashworker.h>

#include <QMetaObject>
#include <QThread>
#include <algorithm>

namespace vexilon::devserver {

HashWorker::HashWorker(QObject* parent) : QObject(parent) {
    // The service thread keeps a core of its own.
    pool_.setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
}

HashWorker::~HashWorker() {
    pool_.clear();
    // Running jobs use this object, so it must outlive them; those not yet started were dropped by
    // clear().
    pool_.waitForDone();
}

bool HashWorker::run(std::function<QByteArray()> work, QObject* context, std::function<void(const QByteArray&)> done) {
    if (pending() >= kMaxPending) return false;
    const std::uint64_t serial = nextSerial_++;
    jobs_.emplace(serial, Job{context, std::move(done)});
    pool_.start([this, serial, work = std::move(work)] {
        const QByteArray result = work();
        QMetaObject::invokeMethod(this, [this, serial, result] { finished(serial, result); }, Qt::QueuedConnection);
    });
    return true;
}

void HashWorker::finished(std::uint64_t serial, const QByteArray& result) {
    const auto it = jobs_.find(serial);
    if (it == jobs_.end()) return;
    it->second.finished = true;
    it->second.result = result;
    // Hand out every outcome whose turn it is.
    while (!jobs_.empty() && jobs_.begin()->second.finished) {
        Job job = std::move(jobs_.begin()->second);
        // The entry is gone before done() runs, so done() may call run() again without disturbing
        // this loop.
        jobs_.erase(jobs_.begin());
        if (job.context && job.done) job.done(job.result);
    }
}

}  // namespace vexilon::devserver
