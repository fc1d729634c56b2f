#pragma once
// What the scene programs share: each shows the broadcast screen in a window against a
// development back end, for looking at under Xvfb, and prints "ready" once its scene stands.
#include <vexilon_config.h>

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "../platform/wait.h"

// Lets the event loop run for a while.
inline void pause(int ms)
{
    waitFor([] { return false; }, ms);
}

// The options every scene takes: --window-size WxH and --seconds N (how long the scene
// stands after "ready"). The other arguments are the scene's own, in their order.
struct SceneOptions {
    QSize size{640, 920};
    int seconds = 30;
    QStringList rest;

    explicit SceneOptions(const QStringList& args)
    {
        for (int i = 1; i < args.size(); ++i) {
            if (args[i] == u"--window-size" && i + 1 < args.size()) {
                const QStringList wh = args[++i].split(u'x');
                if (wh.size() == 2)
                    size = QSize(wh[0].toInt(), wh[1].toInt());
            } else if (args[i] == u"--seconds" && i + 1 < args.size()) {
                seconds = args[++i].toInt();
            } else {
                rest << args[i];
            }
        }
    }
};

// Shows the broadcast screen in `view` at `size` through the application's own door to it
// (importing its module loads it, as after a sign-in) and waits for its controller to be
// created; the controller, or null with the engine's reasons printed.
inline QObject* showBroadcastScreen(QQuickView& view, QSize size)
{
    view.engine()->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(size);
    view.setSource(QUrl::fromLocalFile(QString::fromUtf8(vexilon::config::kSourceDir) +
                                       QStringLiteral("/src/signin/BroadcastScreen.qml")));
    if (view.status() != QQuickView::Ready) {
        for (const auto& e : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        return nullptr;
    }
    view.setPosition(0, 0);
    view.show();
    QObject* controller = view.rootObject()->property("controller").value<QObject*>();
    waitFor([&] { return controller->property("created").toBool(); }, 5000);
    return controller;
}

// Says "ready" (and `what`), lets the scene stand for `seconds` and ends the program.
inline int standReady(QGuiApplication& app, int seconds, const QString& what = QString())
{
    if (what.isEmpty())
        std::printf("ready\n");
    else
        std::printf("ready %s\n", qPrintable(what));
    std::fflush(stdout);
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
