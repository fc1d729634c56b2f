// Shows tests/controls/gallery/Gallery.qml: every picture-drawn control in each of its states,
// for a look under Xvfb (scripts/gallery-shot.sh). Prints "ready" once every picture is in;
// ends with an error naming the pictures that could not be shown.
//
//   controls_gallery [--window-size WxH] [--check]
//
// --check ends once the pictures are in (the test that every picture the gallery names exists).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <algorithm>
#include <functional>
#include <cstdio>

#include <vexilon/controls/artworkprovider.h>
#include <vexilon_config.h>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QSize size(720, 1035);
    const QStringList args = app.arguments();
    bool check = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--check") check = true;
        if (args[i] == u"--window-size" && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(u'x');
            if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
        }
    }
    QQuickView view;
    view.engine()->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
    vexilon::controls::ArtworkProvider::install(view.engine());
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setSource(QUrl::fromLocalFile(QStringLiteral(GALLERY_QML)));
    if (view.status() != QQuickView::Ready) {
        for (const auto& e : view.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return 1;
    }
    view.show();
    // Every picture in, or failed, within 10 s.
    // Images by their QML properties (status: 0 none, 1 ready, 2 loading, 3 error).
    // (Through the item tree: a Repeater's items are not its QObject children.)
    QList<QObject*> pictures;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->inherits("QQuickImageBase")) pictures.append(item);
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    collect(view.rootObject());
    const auto status = [](const QObject* p) { return p->property("status").toInt(); };
    QElapsedTimer clock;
    clock.start();
    const auto loading = [&] {
        return std::any_of(pictures.begin(), pictures.end(),
                           [&](const QObject* p) { return status(p) == 2; });
    };
    while (loading() && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    int missing = 0;
    for (const QObject* p : pictures) {
        if (status(p) != 1) {
            std::fprintf(stderr, "picture not shown: %s\n", qPrintable(p->property("source").toString()));
            ++missing;
        }
    }
    if (missing > 0 || pictures.isEmpty()) return 1;
    if (check) return 0;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
