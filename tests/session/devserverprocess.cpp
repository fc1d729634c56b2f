/*
 * Launches the back end, learns its ports from its standard output and ends it again. The ports
 * are 0 until start() has returned true. A false return can leave the process running; stop() then
 * ends it, called directly or by the destructor.
 */
#include "devserverprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>

namespace sessiontest {

bool DevServerProcess::start(const QString& program, const QStringList& extraArgs, int timeoutMs) {
    if (!data_.isValid())
        return false;
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.setProgram(program);
    process_.setArguments(QStringList{QStringLiteral("--data"), data_.path(),
                                      QStringLiteral("--rtmp-port"), QStringLiteral("0"),
                                      QStringLiteral("--http-port"), QStringLiteral("0")} +
                          extraArgs);
    process_.start();
    if (!process_.waitForStarted(10000))
        return false;
    static const QRegularExpression ready(QStringLiteral("ready rtmp=(\\d+) http=(\\d+)"));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        // Short waits let the loop notice an exited process or a passed deadline without blocking
        // for the whole timeout.
        process_.waitForReadyRead(100);
        // Output is gathered before matching because the ready line may arrive over several reads.
        output_ += QString::fromLocal8Bit(process_.readAllStandardOutput());
        const auto m = ready.match(output_);
        if (m.hasMatch()) {
            rtmpPort_ = static_cast<quint16>(m.captured(1).toUInt());
            httpPort_ = static_cast<quint16>(m.captured(2).toUInt());
            return true;
        }
    }
    // Error output is added only on this failure path, so that output() can help explain it.
    output_ += QString::fromLocal8Bit(process_.readAllStandardError());
    return false;
}

void DevServerProcess::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();  // SIGTERM to the process we started, by its PID
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

}  // namespace sessiontest
