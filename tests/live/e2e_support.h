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

#include "nginx_peer.h"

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
    ~DevServer() { stopProcess(proc); }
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
