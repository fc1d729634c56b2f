// The playback panel on the user's road, against the development back end on loopback (its
// own process): a recording made through the live path (test-pattern camera, quality
// class 3 as on a fresh installation, or the class given), played by PlayHistoryPanel (Qt
// Multimedia, GStreamer) offscreen.
//   first frame  setPlayUrl → first decoded picture at the panel's video sink, a new panel
//                each time; beside `ffmpeg -i URL -frames:v 1 -f null -` (process start to
//                exit), the two kinds of run in random order, 10 each, medians printed
//   seek         the playing panel's scrub-bar seek → first picture of the new place, 10
//                seeks to random places at least 5 s away, median printed
//   CPU          CPU time of 30 s of playback by a new panel, beside gst-launch-1.0 playbin
//                of the same address through the same download buffer into synchronised
//                fake sinks, and beside Qt's media player alone into a bare video sink;
//                rounds of the three in random order (README.md)
// Usage: playback_bench [--seconds-recorded N] [--quality 1|2|3] [--cpu-rounds N] [--cpu-only]
//                       [--url URL]
//        (needs ffmpeg, gst-launch-1.0)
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
#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoSink>
#include <vexilon/catalogue/progressivedownload.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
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

// CPU seconds (user + system, all threads) of another process so far; -1 once it has gone.
double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // The fields after the command name (which may hold spaces): utime and stime are the
    // 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds of this thread so far (the GUI thread's, called from it).
double threadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Lets the event loop sleep as the application's does: nothing of ours polls.
void sleepFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct CpuFigure {
    double cpu;
    qint64 playedMs;
    double guiCpu = 0;  // of it, the GUI thread's
    int draws = 0;      // the panel's scene drawn
    int pictures = 0;  // pictures at the panel's video sink
};


[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "playback_bench: %s\n", qPrintable(why));
    std::exit(1);
}

// A round that did not play its 30 s (a refused connection, a stall) measured idling, not
// playback: the run ends instead of printing a ratio that flatters the player.
void requirePlayed(const CpuFigure& f, const char* who)
{
    if (f.playedMs < 28000)
        fail(QStringLiteral("%1 played only %2 s of the 30 s round").arg(QLatin1String(who)).arg(f.playedMs / 1000.0));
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
    int rounds = 5;  // single rounds swing with the machine by more than the differences measured
    bool cpuOnly = false;
    quint32 quality = 3;  // a fresh installation's class
    QString url;  // given: played instead of a recording made here
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--seconds-recorded" && i + 1 < args.size())
            recordSeconds = args[++i].toInt();
        else if (args[i] == u"--cpu-rounds" && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == u"--url" && i + 1 < args.size())
            url = args[++i];
        else if (args[i] == u"--quality" && i + 1 < args.size())
            quality = args[++i].toUInt();
        else if (args[i] == u"--cpu-only")
            cpuOnly = true;
    }

    if (quality < 1 || quality > 3)
        fail(QStringLiteral("--quality takes 1, 2 or 3"));

    // The back end in its own process, so that its CPU is not counted as the player's.
    QTemporaryDir dir;
    QProcess server;
    const bool recorded = url.isEmpty();
    if (recorded) {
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
        std::printf("recording %d s through the live path, quality class %u ...\n", recordSeconds, quality);
        std::fflush(stdout);
        QString error;
        const QString file = recordThroughLivePath(demo, QStringLiteral("bench-pw"), rtmp, http, recordSeconds, &error, quality);
        if (file.isEmpty())
            fail(error);
        url = QStringLiteral("http://127.0.0.1:%1/media/%2").arg(http).arg(file);
        auto* chat = session::ChatClass::getInstance();
        chat->ChatLogout();
        waitFor([] { return false; }, 3000);  // the back end finishes the file
    }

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
    std::vector<int> order(cpuOnly ? 0 : 20);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = int(i % 2);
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
    for (int i = 0; i < (cpuOnly ? 0 : 10); ++i) {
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

    p.item.reset();

    // CPU over 30 s of playback, ours and gst-launch-1.0's playbin in random order, `rounds`
    // of each. Both are counted from 1 s after the start (past building the pipeline and the
    // first picture; for gst-launch also past loading GStreamer) for 30 s.
    std::vector<CpuFigure> oursCpu, gstCpu, floorCpu;
    std::vector<int> cpuOrder;
    for (int i = 0; i < 3 * rounds; ++i)
        cpuOrder.push_back(i % 3);
    std::shuffle(cpuOrder.begin(), cpuOrder.end(), rng);
    for (int kind : cpuOrder) {
        std::printf("cpu round: %s (pid %lld) ...\n", kind == 0 ? "panel" : kind == 1 ? "gst-launch-1.0" : "qt",
                    qint64(QCoreApplication::applicationPid()));
        std::fflush(stdout);
        if (kind == 0) {
            Panel q = makePanel(view, component);
            QMetaObject::invokeMethod(q.item.get(), "setPlayUrl", Q_ARG(QVariant, url));
            sleepFor(1000);
            // How often the scene was drawn, beside the pictures that reached the video sink.
            // Counted where they happen, so that counting adds no event of its own to the GUI thread.
            std::atomic<int> draws = 0, pictures = 0;
            QObject::connect(&view, &QQuickWindow::frameSwapped, &ctx, [&] { ++draws; }, Qt::DirectConnection);
            QObject::connect(q.sink, &QVideoSink::videoFrameChanged, &ctx, [&] { ++pictures; }, Qt::DirectConnection);
            const double cpu0 = cpuSeconds(RUSAGE_SELF), gui0 = threadCpuSeconds();
            const qint64 from = q.state->property("position").toLongLong();
            sleepFor(30000);
            const double gui = threadCpuSeconds() - gui0;
            QObject::disconnect(&view, &QQuickWindow::frameSwapped, &ctx, nullptr);
            QObject::disconnect(q.sink, nullptr, &ctx, nullptr);
            oursCpu.push_back({cpuSeconds(RUSAGE_SELF) - cpu0, q.state->property("position").toLongLong() - from, gui,
                               draws, pictures});
            requirePlayed(oursCpu.back(), "the panel");
        } else if (kind == 2) {
            // What Qt Multimedia itself costs: its player with the same download buffering
            // into a bare video sink, no scene.
            catalogue::progressivedownload::enable();
            QMediaPlayer player;
            QAudioOutput audio;
            QVideoSink sink;
            player.setAudioOutput(&audio);
            player.setVideoSink(&sink);
            player.setSource(QUrl(url));
            player.play();
            sleepFor(1000);
            const double cpu0 = cpuSeconds(RUSAGE_SELF), gui0 = threadCpuSeconds();
            const qint64 from = player.position();
            sleepFor(30000);
            floorCpu.push_back({cpuSeconds(RUSAGE_SELF) - cpu0, player.position() - from, threadCpuSeconds() - gui0});
            requirePlayed(floorCpu.back(), "Qt's player alone");
        } else {
            QProcess gst;
            gst.start(QStringLiteral("gst-launch-1.0"),
                      {QStringLiteral("-q"), QStringLiteral("playbin"), QStringLiteral("uri=") + url,
                       QStringLiteral("flags=video+audio+soft-volume+download"),
                       QStringLiteral("video-sink=fakesink sync=true"),
                       QStringLiteral("audio-sink=audioconvert ! audioresample ! fakesink sync=true")});
            if (!gst.waitForStarted(5000))
                fail(QStringLiteral("gst-launch-1.0 did not start (is gstreamer1.0-tools installed?)"));
            sleepFor(1000);
            const double cpu0 = processCpuSeconds(gst.processId());
            sleepFor(30000);
            const double cpu = processCpuSeconds(gst.processId()) - cpu0;
            const bool ran = gst.state() == QProcess::Running && cpu0 >= 0 && cpu >= 0;
            gst.terminate();
            if (!gst.waitForFinished(5000)) {
                gst.kill();
                gst.waitForFinished(5000);
            }
            if (!ran)
                fail(QStringLiteral("gst-launch-1.0 ended before 31 s: ") + QString::fromUtf8(gst.readAllStandardError()));
            gstCpu.push_back({cpu, 30000});
        }
    }

    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        server.waitForFinished(5000);
    }

    if (recorded)
        std::printf("video: %s (%.1f s), recorded in quality class %u\n", qPrintable(url), duration / 1000.0, quality);
    else
        std::printf("video: %s (%.1f s)\n", qPrintable(url), duration / 1000.0);
    if (!cpuOnly) {
        const double oursFirst = median(ours), ffFirst = median(ffmpeg);
        std::printf("first frame  panel   median %7.1f ms  (min %.1f, max %.1f, n=%zu)\n", oursFirst,
                    *std::min_element(ours.begin(), ours.end()), *std::max_element(ours.begin(), ours.end()), ours.size());
        std::printf("first frame  ffmpeg  median %7.1f ms  (min %.1f, max %.1f, n=%zu)\n", ffFirst,
                    *std::min_element(ffmpeg.begin(), ffmpeg.end()), *std::max_element(ffmpeg.begin(), ffmpeg.end()),
                    ffmpeg.size());
        std::printf("first frame  ratio   %.2f x ffmpeg   (goal <= 1.5)\n", oursFirst / ffFirst);
        std::printf("seek         panel   median %7.1f ms  (min %.1f, max %.1f, n=%zu; goal <= 300)\n", median(seeks),
                    *std::min_element(seeks.begin(), seeks.end()), *std::max_element(seeks.begin(), seeks.end()),
                    seeks.size());
    }
    double oursSum = 0, gstSum = 0, floorSum = 0, oursGui = 0, floorGui = 0;
    for (std::size_t i = 0; i < oursCpu.size(); ++i) {
        std::printf("cpu 30 s     panel %.2f s (GUI thread %.2f s; played %.1f s, %d scene draws for %d pictures)   "
                    "gst-launch playbin %.2f s   Qt player alone %.2f s (GUI thread %.2f s; played %.1f s)\n",
                    oursCpu[i].cpu, oursCpu[i].guiCpu, oursCpu[i].playedMs / 1000.0, oursCpu[i].draws,
                    oursCpu[i].pictures, gstCpu[i].cpu, floorCpu[i].cpu, floorCpu[i].guiCpu,
                    floorCpu[i].playedMs / 1000.0);
        oursSum += oursCpu[i].cpu;
        gstSum += gstCpu[i].cpu;
        floorSum += floorCpu[i].cpu;
        oursGui += oursCpu[i].guiCpu;
        floorGui += floorCpu[i].guiCpu;
    }
    std::printf("cpu          ratio   %.2f x playbin over %d rounds   (goal <= 1.3)\n", oursSum / gstSum, rounds);
    std::printf("cpu          Qt player alone %.2f x playbin; panel %.2f x Qt player alone\n", floorSum / gstSum,
                oursSum / floorSum);
    std::printf("cpu          GUI thread: panel %.2f s, Qt player alone %.2f s; other threads: panel %.2f s, Qt player "
                "alone %.2f s, playbin (all) %.2f s\n",
                oursGui, floorGui, oursSum - oursGui, floorSum - floorGui, gstSum);
    return 0;
}
