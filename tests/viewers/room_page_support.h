#pragma once
// What the room page tests share: the browser driver run as a child process, and the app's
// real live path (test-pattern camera, tone microphone) broadcasting into a back end.
#include <QJsonArray>
#include <QStandardPaths>
#include <QTest>

#include <vexilon/live/livecontroller.h>
#include <vexilon/live/liveparts_real.h>

#include "e2e_support.h"

namespace roompage {

// One scenario of the browser driver: its JSON lines, read as they come.
struct BrowserRun {
    QProcess proc;
    QByteArray pending;
    QString failure;

    bool start(const QStringList& args)
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty()) {
            failure = QStringLiteral("node is not installed");
            return false;
        }
        if (!QFile::exists(QStringLiteral("/usr/lib/chromium/chromium"))) {
            failure = QStringLiteral("chromium is not installed (/usr/lib/chromium/chromium)");
            return false;
        }
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(node, QStringList{QStringLiteral(VEXILON_ROOM_PAGE_DRIVER)} + args);
        if (!proc.waitForStarted(5000)) {
            failure = QStringLiteral("node cannot be started");
            return false;
        }
        return true;
    }
    // The next event named `name`; a "fail" event or the driver's end gives an empty object
    // with failure set.
    QJsonObject waitEvent(const QString& name, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            pending += proc.readAllStandardOutput();
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QJsonObject o = QJsonDocument::fromJson(pending.left(nl)).object();
                pending.remove(0, nl + 1);
                const QString event = o.value(QStringLiteral("event")).toString();
                if (event == name)
                    return o;
                if (event == QLatin1String("fail")) {
                    failure = o.value(QStringLiteral("why")).toString();
                    return {};
                }
            }
            if (proc.state() == QProcess::NotRunning && proc.bytesAvailable() == 0) {
                failure = QStringLiteral("the browser driver ended (exit %1)").arg(proc.exitCode());
                return {};
            }
            QTest::qWait(50);
        }
        failure = QStringLiteral("no \"%1\" from the browser within %2 ms").arg(name).arg(timeoutMs);
        return {};
    }
    void tell() { proc.write("go\n"); }
    bool finish()
    {
        proc.closeWriteChannel();
        return QTest::qWaitFor([&] { return proc.state() == QProcess::NotRunning; }, 20000) &&
               proc.exitStatus() == QProcess::NormalExit && proc.exitCode() == 0;
    }
    ~BrowserRun() { e2e::stopProcess(proc); }
};


// The app's live path broadcasting into a back end's MobileLive application.
struct Broadcaster {
    std::unique_ptr<vexilon::live::LiveController> live;
    QString lastRecording;

    bool goLive(const e2e::DevServer& server)
    {
        using State = vexilon::live::LiveController::State;
        live = std::make_unique<vexilon::live::LiveController>(vexilon::live::applicationParts());
        live->setLiveApp(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(server.rtmpPort));
        live->setUploadUrl(QStringLiteral("http://127.0.0.1:%1/Mobile/upload_recordsnap.php").arg(server.httpPort));
        live->setPreviewArea(QSizeF(320, 460));
        live->addListener();
        live->PreviewCam();
        live->btFuncLiveHandle();
        return QTest::qWaitFor([&] { return live->state() == State::Broadcasting; }, 10000);
    }
    bool broadcasting() const { return live && live->state() == vexilon::live::LiveController::State::Broadcasting; }
    bool stop()
    {
        if (!live)
            return true;
        if (live->state() != vexilon::live::LiveController::State::Idle)
            live->btFuncLiveHandle();
        const bool idle = live->state() == vexilon::live::LiveController::State::Idle;
        lastRecording = live->snapPath();
        live.reset();
        return idle;
    }
};

// A recording's picture size, as ffprobe reads the file once the server has closed it.
inline QSize recordedSize(const e2e::DevServer& server, const QString& name)
{
    QJsonObject info;
    const QString file = QDir(server.mediaDir()).filePath(name);
    (void)QTest::qWaitFor([&] { return (info = e2e::probe(file)).value(QStringLiteral("streams")).toArray().size() == 2; }, 15000);
    for (const auto& s : info.value(QStringLiteral("streams")).toArray())
        if (s.toObject().value(QStringLiteral("codec_type")).toString() == QLatin1String("video"))
            return {s.toObject().value(QStringLiteral("width")).toInt(), s.toObject().value(QStringLiteral("height")).toInt()};
    return {};
}

}  // namespace roompage
