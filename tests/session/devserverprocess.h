#pragma once
// The development back end as a separate process on free ports, with a throw-away data
// folder. Stopped (by its own PID) when the object goes.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace sessiontest {

class DevServerProcess {
public:
    // Starts `program` and waits for its "ready rtmp=N http=M" line.
    bool start(const QString& program, const QStringList& extraArgs = {}, int timeoutMs = 60000);
    void stop();
    ~DevServerProcess() { stop(); }

    quint16 rtmpPort() const { return rtmpPort_; }
    quint16 httpPort() const { return httpPort_; }
    QString rtmpUrl(const QString& app) const {
        return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(rtmpPort_).arg(app);
    }
    QString output() const { return output_; }

private:
    QTemporaryDir data_;
    QProcess process_;
    QString output_;
    quint16 rtmpPort_ = 0;
    quint16 httpPort_ = 0;
};

}  // namespace sessiontest
