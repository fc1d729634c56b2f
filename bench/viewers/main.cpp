// One broadcast from the app's live path (test-pattern camera, tone microphone) into the
// back end, relayed to a local nginx-rtmp that packages HLS; the room page is opened again
// and again in headless chromium, each time in a fresh browser context, in a shuffled order
// of the two delivery forms (the back end's HTTP-FLV, "?live=flv", and the engine's HLS).
// Prints each run and, per form, the median, lowest and highest of: the time from opening
// the page to its first frame, and the live latency read from the frames shown.
#include <QCommandLineParser>
#include <QGuiApplication>
#include <algorithm>
#include <numeric>
#include <cstdio>
#include <random>

#include <vexilon/media/sources.h>
#include <vexilon/session/chatclass.h>

#include "nginx_peer.h"
#include "room_page_support.h"

using namespace vexilon;

namespace {

// Takes its own copy because it sorts, so the caller's runs stay in the order they were made. An
// odd count gives the middle value: {900, 700, 800} sorts to 700, 800, 900 and yields v[1] = 800.
// An even count gives the mean of the middle two: with 1000 added, (v[1] + v[2]) / 2 = (800 + 900)
// / 2 = 850.
double median(std::vector<double> v)
{
    // Without this, the even branch would index an empty vector at size / 2 - 1, which wraps round
    // to a huge number.
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The results of one delivery form. A failed run raises failures and adds to no vector. A run that
// worked adds one entry to firstFrameMs and one to stalls, but the two latency vectors may be
// shorter, since negative readings are left out.
struct Figures {
    std::vector<double> firstFrameMs, latencyStartMs, latencyMs, stalls;
    int failures = 0;
};

void printFigure(const char* form, const char* what, const std::vector<double>& v)
{
    // Must come before the figures: min_element and max_element return end() for an empty vector,
    // and that may not be dereferenced.
    if (v.empty()) {
        std::printf("%-8s %-22s no figures\n", form, what);
        return;
    }
    std::printf("%-8s %-22s median %7.0f ms   min %7.0f   max %7.0f   (n=%zu)\n", form, what, median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size());
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    const QCommandLineOption runsOpt(QStringLiteral("runs"), QStringLiteral("Page openings per form (10)."),
                                     QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption qualityOpt(QStringLiteral("quality"), QStringLiteral("Quality class 1..3 (3)."),
                                        QStringLiteral("Q"), QStringLiteral("3"));
    const QCommandLineOption watchOpt(QStringLiteral("watch"), QStringLiteral("Seconds each opening is watched (5.2)."),
                                      QStringLiteral("S"), QStringLiteral("5.2"));
    p.addOptions({runsOpt, qualityOpt, watchOpt});
    p.addHelpOption();
    p.process(app);
    // Text that is no number converts to 0 and is raised to 1, so "--runs abc" opens each form
    // once instead of falling back to the default ten.
    const int runs = std::max(1, p.value(runsOpt).toInt());
    const int quality = std::clamp(p.value(qualityOpt).toInt(), 1, 3);

    media::MediaDevices::setMode(media::MediaDevices::Mode::Simulated);
    // The engine has to run before the back end, whose relay arguments are built from the engine's
    // two addresses.
    e2e::Nginx nginx;
    nginx.record = false;
    nginx.hls = true;
    if (!nginx.start()) {
        std::fprintf(stderr, "cannot start nginx with its RTMP module\n");
        return 1;
    }
    e2e::DevServer server;
    server.extraArgs = {QStringLiteral("--relay-rtmp"), nginx.liveUrl(), QStringLiteral("--relay-hls"), nginx.hlsUrl()};
    // The kept log is printed below if no playlist appears in time.
    server.keepLog = true;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the back end\n");
        return 1;
    }
    auto* chat = session::ChatClass::getInstance();
    // The quality class is chosen before goLive, so that the broadcast starts with it.
    chat->setLiveQuality(quality);
    if (!e2e::signIn(chat, server, QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom").arg(server.rtmpPort))) {
        std::fprintf(stderr, "cannot sign in\n");
        return 1;
    }
    roompage::Broadcaster broadcaster;
    if (!broadcaster.goLive(server)) {
        std::fprintf(stderr, "cannot go live\n");
        return 1;
    }
    // Both forms ready before the first opening: the engine has cut two segments.
    const QString playlist = QDir(nginx.dir.path()).filePath(QStringLiteral("hls/%1.m3u8").arg(server.demoId));
    // Looks again for up to 60 seconds. The file is opened anew on each look, so a playlist that
    // does not exist yet just counts as not ready. HLS writes one #EXTINF tag per segment. Without
    // this wait, early HLS openings would also measure the engine's own start.
    const bool ready = QTest::qWaitFor([&] {
        QFile f(playlist);
        return f.open(QIODevice::ReadOnly) && f.readAll().count("#EXTINF") >= 2;
    }, 60000);
    if (!ready) {
        std::fprintf(stderr, "the engine made no HLS playlist\n%s", qPrintable(server.log()));
        return 1;
    }

    const QString page = QStringLiteral("http://127.0.0.1:%1/live/%2").arg(server.httpPort).arg(server.demoId);
    // Each form enters the list exactly runs times, so ten runs give twenty openings. Shuffling
    // keeps a slow drift of the machine from falling on one form alone, and the random seed gives
    // each start of the program its own order.
    QStringList order;
    for (int i = 0; i < runs; ++i)
        order << QStringLiteral("flv") << QStringLiteral("hls");
    std::shuffle(order.begin(), order.end(), std::mt19937(std::random_device{}()));

    std::printf("quality class %d; %d openings per form, shuffled; page %s\n", quality, runs, qPrintable(page));
    roompage::BrowserRun browser;
    // Seconds to whole milliseconds: 5.2 becomes 5200.
    const int watchMs = static_cast<int>(p.value(watchOpt).toDouble() * 1000);
    if (!browser.start({page, order.join(QLatin1Char(',')), QString::number(watchMs)})) {
        std::fprintf(stderr, "%s\n", qPrintable(browser.failure));
        return 1;
    }
    std::map<QString, Figures> figures;
    for (int i = 0; i < order.size(); ++i) {
        // One event is awaited per opening, for two minutes plus the watching time (125200 ms by
        // default). An empty object ends the whole benchmark, whereas an error carried inside an
        // event costs only that opening.
        const QJsonObject r = browser.waitEvent(QStringLiteral("run"), 120000 + watchMs);
        if (r.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(browser.failure));
            return 1;
        }
        const QString form = r.value(QStringLiteral("form")).toString();
        // The form is taken from the event itself. Indexing the map creates the entry at first
        // sight, so a form whose runs all failed still shows up in the summary.
        Figures& f = figures[form];
        if (!r.value(QStringLiteral("error")).toString().isEmpty()) {
            ++f.failures;
            std::printf("run %2d %-4s failed: %s\n", i + 1, qPrintable(form), qPrintable(r.value(QStringLiteral("error")).toString()));
            continue;
        }
        const double first = r.value(QStringLiteral("firstFrameMs")).toDouble();
        const double start = r.value(QStringLiteral("latencyStartMs")).toDouble();
        const double steady = r.value(QStringLiteral("latencyMs")).toDouble();
        f.firstFrameMs.push_back(first);
        // A negative latency stands for no reading and would pull the median down. The first-frame
        // time of the same run is kept regardless.
        if (start >= 0)
            f.latencyStartMs.push_back(start);
        if (steady >= 0)
            f.latencyMs.push_back(steady);
        const int stalls = r.value(QStringLiteral("stalls")).toInt();
        f.stalls.push_back(stalls);
        std::printf("run %2d %-4s first frame %5.0f ms  latency at start %6.0f ms  steady %6.0f ms  stalls %d  "
                    "(%d frames read, %d unreadable)\n",
                    i + 1, qPrintable(form), first, start, steady, stalls, r.value(QStringLiteral("framesRead")).toInt(),
                    r.value(QStringLiteral("framesUnreadable")).toInt());
        // Shows each run as it ends, even when the output goes to a pipe or a file.
        std::fflush(stdout);
    }
    browser.finish();
    std::printf("\n");
    for (const auto& [form, f] : figures) {
        // Holds the Latin-1 bytes for the whole loop body, as the printing calls take bare
        // pointers into them.
        const QByteArray name = form.toLatin1();
        printFigure(name.constData(), "first frame", f.firstFrameMs);
        printFigure(name.constData(), "latency at start", f.latencyStartMs);
        printFigure(name.constData(), "latency (steady)", f.latencyMs);
        // The sum covers the openings that worked, which is also the count printed beside it. The
        // 0.0 makes the addition run in double.
        const double stallTotal = std::accumulate(f.stalls.begin(), f.stalls.end(), 0.0);
        std::printf("%-8s %-22s %.0f in %zu openings of %.1f s\n", name.constData(), "stalls", stallTotal, f.stalls.size(),
                    watchMs / 1000.0);
        if (f.failures)
            std::printf("%-8s %d runs failed\n", name.constData(), f.failures);
    }
    // A reminder for the reader only: the figures are not compared with the goals, and the exit
    // code stays 0 whatever they are.
    std::printf("goals: first frame <= 1000 ms on loopback; latency <= 3000 ms for flv\n");
    broadcaster.stop();
    chat->ChatLogout();
    return 0;
}
