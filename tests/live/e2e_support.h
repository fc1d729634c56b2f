#pragma once
// Real peers for the end-to-end tests: the development back end and Debian's nginx with
// the RTMP module, each started on 127.0.0.1 with free ports and stopped by the test.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace e2e {

struct DevServer {
    QTemporaryDir dir;
    QProcess proc;
    quint16 rtmpPort = 0;
    quint16 httpPort = 0;
    quint32 demoId = 0;
    QString password = QStringLiteral("live-e2e-pw");

    bool start()
    {
        proc.setProgram(QStringLiteral(VEXILON_DEVSERVER_PATH));
        proc.setArguments({QStringLiteral("--data"), dir.path(), QStringLiteral("--rtmp-port"), QStringLiteral("0"),
                           QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--demo-password"), password});
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start();
        if (!proc.waitForStarted(5000))
            return false;
        QByteArray out;
        static const QRegularExpression ready(QStringLiteral("ready rtmp=(\\d+) http=(\\d+)"));
        static const QRegularExpression demo(QStringLiteral("demo account: id=(\\d+)"));
        for (int i = 0; i < 100 && rtmpPort == 0; ++i) {
            proc.waitForReadyRead(100);
            out += proc.readAllStandardOutput();
            const QString text = QString::fromUtf8(out);
            if (auto m = demo.match(text); m.hasMatch())
                demoId = m.captured(1).toUInt();
            if (auto m = ready.match(text); m.hasMatch()) {
                rtmpPort = static_cast<quint16>(m.captured(1).toUInt());
                httpPort = static_cast<quint16>(m.captured(2).toUInt());
            }
        }
        return rtmpPort != 0 && demoId != 0;
    }
    QString mediaDir() const { return QDir(dir.path()).filePath(QStringLiteral("media")); }
    ~DevServer()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(3000))
                proc.kill();
            proc.waitForFinished(1000);
        }
    }
};

inline quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

struct Nginx {
    QTemporaryDir dir;
    QProcess proc;
    quint16 port = 0;

    bool start()
    {
        port = freePort();
        QDir(dir.path()).mkpath(QStringLiteral("rec"));
        QDir(dir.path()).mkpath(QStringLiteral("logs"));
        const QString conf = QStringLiteral(
            "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
            "daemon off;\nmaster_process off;\nerror_log %1/logs/error.log;\npid %1/nginx.pid;\n"
            "events { worker_connections 64; }\n"
            "rtmp { server { listen 127.0.0.1:%2; chunk_size 4096;\n"
            "  application MobileLive { live on; record all; record_path %1/rec; } } }\n")
                                 .arg(dir.path())
                                 .arg(port);
        QFile f(QDir(dir.path()).filePath(QStringLiteral("nginx.conf")));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(conf.toUtf8());
        f.close();
        proc.setProgram(QStringLiteral("/usr/sbin/nginx"));
        proc.setArguments({QStringLiteral("-p"), dir.path(), QStringLiteral("-c"), f.fileName()});
        proc.setProcessChannelMode(QProcess::ForwardedChannels);
        proc.start();
        if (!proc.waitForStarted(5000))
            return false;
        // Ready once the port accepts connections.
        for (int i = 0; i < 50; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (s.waitForConnected(100))
                return true;
            QTest::qWait(100);
        }
        return false;
    }
    QString recordDir() const { return QDir(dir.path()).filePath(QStringLiteral("rec")); }
    ~Nginx()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(3000))
                proc.kill();
            proc.waitForFinished(1000);
        }
    }
};

// ffprobe's JSON for a file: streams (with packet counts) and format.
inline QJsonObject probe(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_packets"),
                                        QStringLiteral("-show_streams"), QStringLiteral("-show_format"),
                                        QStringLiteral("-of"), QStringLiteral("json"), file});
    p.waitForFinished(30000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

}  // namespace e2e
