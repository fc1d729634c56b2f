// Shows tests/controls/gallery/Gallery.qml: every picture-drawn control in each of its states,
// for a look under Xvfb (scripts/gallery-shot.sh). Prints "ready" once every picture is in.
//
//   controls_gallery [--window-size WxH]
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <cstdio>

#include <vexilon/controls/artworkprovider.h>
#include <vexilon_config.h>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QSize size(720, 1035);
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--window-size") {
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
    QTimer::singleShot(1500, &app, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
