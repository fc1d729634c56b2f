// The playback panel on the user's road, against the development back end on loopback (its
// own process): a recording made through the live path (test-pattern camera, quality
// class 2), played by PlayHistoryPanel (Qt Multimedia, GStreamer) offscreen.
//   first frame  setPlayUrl → first decoded picture at the panel's video sink, a new panel
//                each time; beside `ffmpeg -i URL -frames:v 1 -f null -` (process start to
//                exit), the two kinds of run in random order, 10 each, medians printed
//   seek         the playing panel's scrub-bar seek → first picture of the new place, 10
//                seeks to random places at least 5 s away, median printed
//   CPU          CPU time of this process over 30 s of playback, beside gst-launch-1.0
//                playbin of the same address into synchronised fake sinks for 30 s
// Usage: playback_bench [--seconds-recorded N]   (needs ffmpeg, gst-launch-1.0)
#include "liverecording.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <vexilon_config.h>

using namespace vexilon;

namespace {

void waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "playback_bench: %s\n", qPrintable(why));
    std::exit(1);
}

struct Panel {
    std::unique_ptr<QObject> item;
    QObject* state = nullptr;
    QVideoSink* sink = nullptr;
};

Panel makePanel(QQuickView& view, QQmlComponent& component)
{
    Panel p;
    p.item.reset(component.create(view.engine()->rootContext()));
    auto* item = qobject_cast<QQuickItem*>(p.item.get());
    if (!item)
        fail(component.errorString());
    item->setParentItem(view.contentItem());
    item->setSize(QSizeF(640, 920));
    auto* player = item->property("_historyvideo").value<QObject*>();
    p.state = player->property("playerState").value<QObject*>();
    auto* skin = player->property("skin").value<QObject*>();
    auto* display = skin->property("videoDisplay").value<QObject*>();
    p.sink = display->property("videoSink").value<QVideoSink*>();
    if (!p.sink)
        fail(QStringLiteral("no video sink"));
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int recordSeconds = 36;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == u"--seconds-recorded")
            recordSeconds = args[i + 1].toInt();

    // The back end in its own process, so that its CPU is not counted as the player's.
    QTemporaryDir dir;
    QProcess server;
    server.setProgram(QStringLiteral(VEXILON_DEVSERVER_PATH));
    server.setArguments({QStringLiteral("--data"), dir.path(), QStringLiteral("--rtmp-port"), QStringLiteral("0"),
                         QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--demo-password"),
                         QStringLiteral("bench-pw")});
    server.start();
    quint16 rtmp = 0, http = 0;
    quint32 demo = 0;
    QByteArray out;
    for (int i = 0; i < 200 && !rtmp; ++i) {
        server.waitForReadyRead(100);
        out += server.readAllStandardOutput();
        const QString text = QString::fromUtf8(out);
        if (auto m = QRegularExpression(QStringLiteral("demo account: id=(\\d+)")).match(text); m.hasMatch())
            demo = m.captured(1).toUInt();
        if (auto m = QRegularExpression(QStringLiteral("ready rtmp=(\\d+) http=(\\d+)")).match(text); m.hasMatch()) {
            rtmp = quint16(m.captured(1).toUInt());
            http = quint16(m.captured(2).toUInt());
        }
    }
    if (!rtmp || !demo)
        fail(QStringLiteral("the development back end did not start"));

    // A recording through the live path.
    std::printf("recording %d s through the live path ...\n", recordSeconds);
    std::fflush(stdout);
    QString error;
    const QString file = recordThroughLivePath(demo, QStringLiteral("bench-pw"), rtmp, http, recordSeconds, &error);
    if (file.isEmpty())
        fail(error);
    const QString url = QStringLiteral("http://127.0.0.1:%1/media/%2").arg(http).arg(file);
    auto* chat = session::ChatClass::getInstance();
    chat->ChatLogout();
    waitFor([] { return false; }, 3000);  // the back end finishes the file

    QQuickView view;
    view.engine()->addImportPath(QString::fromUtf8(config::kQmlDir));
    view.resize(640, 920);
    view.show();
    QQmlComponent component(view.engine());
    component.setData("import Vexilon.Catalogue\nPlayHistoryPanel {}\n", QUrl(QStringLiteral("file:///bench/Panel.qml")));
    if (!component.isReady())
        fail(component.errorString());

    QObject ctx;  // owns the frame watchers
    // First frame, ours and ffmpeg's, interleaved at random.
    std::vector<int> order(20);
    for (int i = 0; i < 20; ++i)
        order[i] = i % 2;
    std::mt19937 rng(std::random_device{}());
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<double> ours, ffmpeg;
    for (int kind : order) {
        if (kind == 0) {
            Panel p = makePanel(view, component);
            bool got = false;
            QObject::connect(p.sink, &QVideoSink::videoFrameChanged, &ctx, [&](const QVideoFrame& f) { got = got || f.isValid(); });
            QElapsedTimer t;
            t.start();
            QMetaObject::invokeMethod(p.item.get(), "setPlayUrl", Q_ARG(QVariant, url));
            waitFor([&] { return got; }, 10000);
            if (!got)
                fail(QStringLiteral("no picture from ") + url);
            ours.push_back(t.nsecsElapsed() / 1e6);
            QObject::disconnect(p.sink, nullptr, &ctx, nullptr);
        } else {
            QProcess ff;
            QElapsedTimer t;
            t.start();
            ff.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), url,
                                                QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-f"),
                                                QStringLiteral("null"), QStringLiteral("-")});
            if (!ff.waitForFinished(20000) || ff.exitStatus() != QProcess::NormalExit || ff.exitCode() != 0)
                fail(QStringLiteral("ffmpeg failed (is it installed?)"));
            ffmpeg.push_back(t.nsecsElapsed() / 1e6);
        }
        waitFor([] { return false; }, 100);
    }

    // Seeks in one playing panel.
    Panel p = makePanel(view, component);
    QMetaObject::invokeMethod(p.item.get(), "setPlayUrl", Q_ARG(QVariant, url));
    waitFor([&] { return p.state->property("position").toLongLong() > 1000; }, 10000);
    const qint64 duration = p.state->property("duration").toLongLong();
    std::vector<double> seeks;
    std::uniform_real_distribution<double> where(0.05, 0.9);
    for (int i = 0; i < 10; ++i) {
        const qint64 from = p.state->property("position").toLongLong();
        qint64 target = qint64(where(rng) * duration);
        while (std::llabs(target - from) < 5000)
            target = qint64(where(rng) * duration);
        bool got = false;
        QObject::connect(p.sink, &QVideoSink::videoFrameChanged, &ctx, [&](const QVideoFrame& f) {
            got = got || (f.isValid() && std::llabs(f.startTime() / 1000 - target) < 5000);
        });
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(p.state, "seek", Q_ARG(qint64, target));
        waitFor([&] { return got; }, 10000);
        QObject::disconnect(p.sink, nullptr, &ctx, nullptr);
        if (!got)
            fail(QStringLiteral("no picture after a seek to %1 ms").arg(target));
        seeks.push_back(t.nsecsElapsed() / 1e6);
        waitFor([] { return false; }, 700);
    }

    // CPU over 30 s of playback, then the same for gst-launch-1.0's playbin.
    QMetaObject::invokeMethod(p.state, "seek", Q_ARG(qint64, 0));
    waitFor([] { return false; }, 300);
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    {
        // A sleeping event loop, as the application's: nothing of ours polls.
        QEventLoop loop;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double oursCpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    const double oursWall = wall.nsecsElapsed() / 1e9;
    const qint64 playedTo = p.state->property("position").toLongLong();
    p.item.reset();

    const double child0 = cpuSeconds(RUSAGE_CHILDREN);
    QProcess gst;
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-q"), QStringLiteral("playbin"), QStringLiteral("uri=") + url,
               QStringLiteral("video-sink=fakesink sync=true"), QStringLiteral("audio-sink=fakesink sync=true")});
    if (!gst.waitForStarted(5000))
        fail(QStringLiteral("gst-launch-1.0 did not start (is gstreamer1.0-tools installed?)"));
    waitFor([] { return false; }, 30000);
    const bool gstRan = gst.state() == QProcess::Running;
    gst.terminate();
    if (!gst.waitForFinished(5000)) {
        gst.kill();
        gst.waitForFinished(5000);
    }
    const double gstCpu = cpuSeconds(RUSAGE_CHILDREN) - child0;
    if (!gstRan)
        fail(QStringLiteral("gst-launch-1.0 ended before 30 s: ") + QString::fromUtf8(gst.readAllStandardError()));

    server.terminate();
    server.waitForFinished(5000);

    const double oursFirst = median(ours), ffFirst = median(ffmpeg);
    std::printf("video: %s (%.1f s)\n", qPrintable(url), duration / 1000.0);
    std::printf("first frame  panel   median %7.1f ms  (min %.1f, max %.1f, n=%zu)\n", oursFirst,
                *std::min_element(ours.begin(), ours.end()), *std::max_element(ours.begin(), ours.end()), ours.size());
    std::printf("first frame  ffmpeg  median %7.1f ms  (min %.1f, max %.1f, n=%zu)\n", ffFirst,
                *std::min_element(ffmpeg.begin(), ffmpeg.end()), *std::max_element(ffmpeg.begin(), ffmpeg.end()),
                ffmpeg.size());
    std::printf("first frame  ratio   %.2f x ffmpeg   (goal <= 1.5)\n", oursFirst / ffFirst);
    std::printf("seek         panel   median %7.1f ms  (min %.1f, max %.1f, n=%zu; goal <= 300)\n", median(seeks),
                *std::min_element(seeks.begin(), seeks.end()), *std::max_element(seeks.begin(), seeks.end()),
                seeks.size());
    std::printf("cpu 30 s     panel   %.2f s CPU over %.1f s (played to %.1f s)\n", oursCpu, oursWall, playedTo / 1000.0);
    std::printf("cpu 30 s     gst-launch playbin %.2f s CPU\n", gstCpu);
    std::printf("cpu          ratio   %.2f x playbin   (goal <= 1.3)\n", oursCpu / gstCpu);
    return 0;
}
