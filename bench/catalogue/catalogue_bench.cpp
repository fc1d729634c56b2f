// The channel video list as the user meets it, against the development back end as a
// separate process on loopback:
//  (a) from the press on a ranking in the video square to every cover of the first page of
//      ten rows drawn on the screen, beside a floor measured in the same run: the same JSON
//      command and the ten cover GETs with QNetworkAccessManager alone (no QML, no decoding),
//      the two interleaved in random order;
//  (b) resident memory of the process after 50 pages (500 rows) loaded into one list and
//      scrolled through, beside the same process just before the list was opened.
//
//   catalogue_bench [rounds] [--no-scroll]   (default 15 rounds; offscreen or an X display;
//                                             --no-scroll: (b) without scrolling, rows only)
#include <vexilon/catalogue/pagedlistcontrol.h>
#include <vexilon/core/panelevent.h>
#include <vexilon/core/squareevent.h>
#include <vexilon/devserver/devserver.h>
#include <vexilon/devserver/seeder.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <vexilon_config.h>

#include "../../tests/catalogue/broadcastscene.h"
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>


namespace {

constexpr int kBigRankingVideos = 500;  // beside the 25 of the seeded catalogue

double residentMiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0) : 0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// The data folder with the seeded catalogue plus a large ranking: more public videos, each
// with a cover of its own (the newest ranking lists them all).
bool prepareData(const QString& dir, QString* error) {
    vexilon::devserver::DevServer server;
    vexilon::devserver::Options o;
    o.dataDir = dir;
    o.rtmpPort = 0;
    o.httpPort = 0;
    o.passwordIterations = 1;
    o.demoPassword = QStringLiteral("bench-pass");
    if (!server.start(o, error)) return false;
    auto& store = server.store();
    const QString media = QDir(dir).filePath(QStringLiteral("media"));
    const QStringList seeded = QDir(media).entryList({QStringLiteral("seed_*.flv")});
    if (seeded.isEmpty()) {
        *error = QStringLiteral("no seeded video");
        return false;
    }
    const quint32 owner = server.demoUserId() + 1;
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < kBigRankingVideos; ++i) {
        const QString stem = QStringLiteral("bench_%1").arg(i);
        if (!QFile::copy(QDir(media).filePath(seeded.first()), QDir(media).filePath(stem + QStringLiteral(".flv"))) ||
            !vexilon::devserver::writeTestJpeg(QDir(media).filePath(stem + QStringLiteral(".jpg")), 320, 240, i, error,
                                               i % 20))
            return false;
        store.addFile(stem + QStringLiteral(".flv"), QStringLiteral("video"), owner);
        store.addFile(stem + QStringLiteral(".jpg"), QStringLiteral("snapshot"), owner);
        vexilon::devserver::VideoRecord v;
        v.owner = owner;
        v.file = stem + QStringLiteral(".flv");
        v.hasTitle = true;
        v.title = QStringLiteral("测试视频 %1").arg(i);
        v.uptime = base.addSecs(60 * i);
        v.channelId = 3;
        if (!store.addVideo(v)) {
            *error = QStringLiteral("cannot store a video");
            return false;
        }
    }
    server.stop();
    return true;
}

struct Backend {
    QProcess process;
    quint16 rtmp = 0, http = 0;
    bool start(const QString& dataDir) {
        process.setProgram(QStringLiteral(VEXILON_DEVSERVER_PATH));
        process.setArguments({QStringLiteral("--data"), dataDir, QStringLiteral("--rtmp-port"), QStringLiteral("0"),
                              QStringLiteral("--http-port"), QStringLiteral("0"), QStringLiteral("--demo-password"),
                              QStringLiteral("bench-pass")});
        process.start();
        if (!process.waitForStarted(10000)) return false;
        static const QRegularExpression ready(QStringLiteral("ready rtmp=(\\d+) http=(\\d+)"));
        QString out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 60000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            out += QString::fromLocal8Bit(process.readAllStandardOutput());
            const auto m = ready.match(out);
            if (m.hasMatch()) {
                rtmp = quint16(m.captured(1).toUInt());
                http = quint16(m.captured(2).toUInt());
                return true;
            }
        }
        return false;
    }
    ~Backend() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();  // the process we started, by its PID
        if (!process.waitForFinished(5000)) process.kill();
        process.waitForFinished(2000);
    }
};

// The floor: the page command and the ten cover GETs, with a bare network access manager.
double floorRound(QNetworkAccessManager& nam, const QJsonObject& command) {
    QElapsedTimer t;
    t.start();
    QNetworkRequest req(vexilon::webapi::commandUrl(vexilon::webapi::jsonUrl(), command));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    QNetworkReply* reply = nam.post(req, QByteArray());
    waitFor([&] { return reply->isFinished(); }, 10000);
    const QJsonArray list = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("VideoList")).toArray();
    reply->deleteLater();
    int done = 0;
    for (const QJsonValue& v : list) {
        const QString cover = vexilon::webapi::coverUrlOf(v.toObject().value(QStringLiteral("path")).toString());
        QNetworkReply* r = nam.get(QNetworkRequest(QUrl(cover)));
        QObject::connect(r, &QNetworkReply::finished, r, [&done, r] {
            r->readAll();
            ++done;
            r->deleteLater();
        });
    }
    waitFor([&] { return done == list.size(); }, 10000);
    return double(t.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    const bool scroll = !(argc > 2 && qstrcmp(argv[2], "--no-scroll") == 0);

    QTemporaryDir dir;
    QString error;
    const QString dataDir = dir.filePath(QStringLiteral("data"));
    if (!prepareData(dataDir, &error)) {
        std::fprintf(stderr, "preparing the back end's data: %s\n", qPrintable(error));
        return 1;
    }
    Backend backend;
    if (!backend.start(dataDir)) {
        std::fprintf(stderr, "the development back end did not start\n");
        return 1;
    }
    if (!signIn(backend.rtmp, backend.http, 10000, QStringLiteral("bench-pass"))) return 1;
    QQuickView view;
    QObject* square = nullptr;
    QObject* controller = showSquare(view, QSize(640, 920), &square);
    if (!controller) return 1;
    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&frames] { ++frames; });

    // (a) press on the first ranking → ten covers drawn, beside the floor.
    const QJsonObject command{{QStringLiteral("Tag"), QStringLiteral("GetVideoByorder")},
                              {QStringLiteral("order_id"), 1},
                              {QStringLiteral("current_page"), 1},
                              {QStringLiteral("perpage"), 10}};
    QNetworkAccessManager floorNam;
    floorRound(floorNam, command);  // warm both connection pools once
    std::vector<double> total_ms, entry_ms, loaded_ms, floor_ms;
    auto closeList = [&] {
        vexilon::core::PanelEvent::panelDispatcher().send(vexilon::core::PanelEvent(vexilon::core::PanelEvent::PANEL_VIDEOSPACE));
        waitFor([&] { return panelOf(controller, "_videoSpacePanel") == nullptr; }, 2000);
        waitFor([] { return false; }, 50);
    };
    auto appRound = [&]() -> bool {
        auto* rankList = square->findChild<QQuickItem*>(QStringLiteral("ranklist"));
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(rankList, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, 0));
        if (!row) return false;
        const QPoint centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint();
        QElapsedTimer t;
        t.start();
        QTest::mousePress(&view, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, centre);
        QObject* panel = nullptr;
        if (!waitFor([&] { return (panel = panelOf(controller, "_videoSpacePanel")) != nullptr; }, 5000)) {
            std::fprintf(stderr, "no panel after the press at %d,%d\n", centre.x(), centre.y());
            return false;
        }
        auto* control = panel->property("panelControl").value<vexilon::catalogue::PagedListControl*>();
        if (!control) {
            std::fprintf(stderr, "the panel has no paged list control\n");
            return false;
        }
        double loadAt = -1;
        // The entry animation has ended when the page is asked for.
        QObject::connect(control, &vexilon::catalogue::PagedListControl::pageRequested, control,
                         [&loadAt, &t] { if (loadAt < 0) loadAt = double(t.nsecsElapsed()) / 1e6; });
        if (!waitFor([&] { return coversReady(panel, 10); }, 10000)) {
            std::fprintf(stderr, "covers not ready: %lld images, %d rows, loading %d, panel %s\n",
                         (long long)itemsNamed(panel, QStringLiteral("liveimage")).size(),
                         control->myList()->count(), int(control->loading()), panel->metaObject()->className());
            return false;
        }
        // Drawn: the first frame swapped after the last cover was decoded.
        const int seen = frames;
        view.update();
        waitFor([&] { return frames > seen; }, 2000);
        const double total = double(t.nsecsElapsed()) / 1e6;
        total_ms.push_back(total);
        if (loadAt >= 0) {
            entry_ms.push_back(loadAt);
            loaded_ms.push_back(total - loadAt);
        }
        closeList();
        return true;
    };
    for (int i = 0; i < rounds; ++i) {
        const bool floorFirst = QRandomGenerator::global()->bounded(2) == 0;
        if (floorFirst) floor_ms.push_back(floorRound(floorNam, command));
        if (!appRound()) {
            std::fprintf(stderr, "the channel list did not open\n");
            return 1;
        }
        if (!floorFirst) floor_ms.push_back(floorRound(floorNam, command));
    }
    std::printf("(a) channel list, first page of 10 rows, %d rounds, medians in ms\n", rounds);
    std::printf("    press -> every cover drawn          %8.1f\n", median(total_ms));
    std::printf("      of which the entry animation      %8.1f\n", median(entry_ms));
    std::printf("      request -> every cover drawn      %8.1f\n", median(loaded_ms));
    std::printf("    floor: command + 10 cover GETs      %8.1f\n", median(floor_ms));
    std::printf("    over the floor after the animation  %8.1f   (goal <= 30)\n", median(loaded_ms) - median(floor_ms));

    // (b) 50 pages in one list, scrolled through so that every cover was decoded once.
    const double before = residentMiB();
    vexilon::core::SquareEvent::setDispatcher().send(vexilon::core::SquareEvent(
        vexilon::core::SquareEvent::RANK_INFO, 0,
        QVariantMap{{QStringLiteral("label"), QStringLiteral("最新视频")}, {QStringLiteral("id"), 1.0}}));
    QObject* panel = nullptr;
    waitFor([&] { return (panel = panelOf(controller, "_videoSpacePanel")) != nullptr; }, 5000);
    QObject* control = panel ? panel->property("panelControl").value<QObject*>() : nullptr;
    auto* list = panel ? panel->findChild<QQuickItem*>(QStringLiteral("myList")) : nullptr;
    if (!control || !list) {
        std::fprintf(stderr, "no channel list for the memory figure\n");
        return 1;
    }
    for (int page = 1; page <= 50; ++page) {
        if (!waitFor([&] { return list->property("count").toInt() >= page * 10; }, 10000)) {
            std::fprintf(stderr, "page %d did not arrive\n", page);
            return 1;
        }
        if (scroll) {
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            waitFor([&] { return coversReady(panel, 4); }, 5000);
        }
        if (page < 50) {
            waitFor([&] { return control->property("nextPageShown").toBool(); }, 5000);
            QMetaObject::invokeMethod(control, "nextPage");
        }
    }
    waitFor([] { return false; }, 300);
    const double after = residentMiB();
    std::printf("(b) resident memory, MiB\n");
    std::printf("    before the list opened              %8.1f\n", before);
    std::printf("    after 50 pages (%d rows) scrolled   %8.1f\n", list->property("count").toInt(), after);
    std::printf("    per page                            %8.2f   (goal <= 1)\n", (after - before) / 50);
    // What stays once the QML engine has collected the destroyed rows' garbage (it does so on
    // its own schedule) and free heap has gone back to the system.
    view.engine()->collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitFor([] { return false; }, 300);
    malloc_trim(0);
    const double trimmed = residentMiB();
    std::printf("    after a garbage collection          %8.1f, per page %.2f\n", trimmed, (trimmed - before) / 50);
    return 0;
}
