#pragma once
// Debian's nginx with the RTMP module as a real peer, on 127.0.0.1 with a free port, stopped
// with its owner. Shared by the end-to-end tests and the publish benchmark.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace e2e {

// Ends a peer this test started: politely first, then for good.
inline void stopProcess(QProcess& proc)
{
    if (proc.state() == QProcess::NotRunning)
        return;
    proc.terminate();
    if (!proc.waitForFinished(3000))
        proc.kill();
    proc.waitForFinished(1000);
}

inline quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Application "MobileLive", recording every stream into recordDir() unless record is off.
// With hls, application "live" packages every stream as HLS, served by the same nginx at
// http://127.0.0.1:<httpPort>/hls/<stream>.m3u8 to pages of any origin.
struct Nginx {
    QTemporaryDir dir;
    QProcess proc;
    quint16 port = 0;
    quint16 httpPort = 0;
    bool record = true;
    bool hls = false;

    QString hlsUrl() const { return QStringLiteral("http://127.0.0.1:%1/hls").arg(httpPort); }
    QString liveUrl() const { return QStringLiteral("rtmp://127.0.0.1:%1/live").arg(port); }

    // Started again (after stop()) on the same ports.
    bool start()
    {
        if (port == 0)
            port = freePort();
        if (hls && httpPort == 0)
            httpPort = freePort();
        QDir(dir.path()).mkpath(QStringLiteral("rec"));
        QDir(dir.path()).mkpath(QStringLiteral("logs"));
        QDir(dir.path()).mkpath(QStringLiteral("hls"));
        QDir(dir.path()).mkpath(QStringLiteral("tmp"));
        // Fragments are cut at key frames once a second has passed; the playlist keeps enough
        // of them for a player two segments behind the newest.
        const QString hlsApp = QStringLiteral(
            "  application live { live on; allow publish 127.0.0.1; deny publish all; hls on; hls_path %1/hls; hls_fragment 1s; hls_playlist_length 30s; "
            "hls_cleanup on; }\n").arg(dir.path());
        const QString http = QStringLiteral(
            "http { access_log off; client_body_temp_path %1/tmp/body; proxy_temp_path %1/tmp/proxy;\n"
            "  fastcgi_temp_path %1/tmp/fastcgi; uwsgi_temp_path %1/tmp/uwsgi; scgi_temp_path %1/tmp/scgi;\n"
            "  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; }\n"
            "  server { listen 127.0.0.1:%2;\n"
            "    location /hls/ { alias %1/hls/; add_header Access-Control-Allow-Origin * always;\n"
            "      add_header Cache-Control no-cache always; } } }\n").arg(dir.path()).arg(httpPort);
        const QString conf = QStringLiteral(
            "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
            "daemon off;\nmaster_process off;\nerror_log %1/logs/error.log;\npid %1/nginx.pid;\n"
            "events { worker_connections 64; }\n"
            "rtmp { server { listen 127.0.0.1:%2; chunk_size 4096;\n"
            "  application MobileLive { live on; %3 }\n%4} }\n%5")
                                 .arg(dir.path())
                                 .arg(port)
                                 .arg(record ? QStringLiteral("record all; record_path %1/rec;").arg(dir.path())
                                             : QString(),
                                      hls ? hlsApp : QString(), hls ? http : QString());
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
        // Ready once the port accepts connections (a loaded machine may take a while).
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired() && proc.state() == QProcess::Running) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (s.waitForConnected(100))
                return true;
            QTest::qWait(100);
        }
        return false;
    }
    QString recordDir() const { return QDir(dir.path()).filePath(QStringLiteral("rec")); }
    void stop() { stopProcess(proc); }
    ~Nginx() { stopProcess(proc); }
};

}  // namespace e2e
