#pragma once
// The broadcast screen with the video square open, signed in to a development back end, for
// the catalogue's scene and benchmark; and finding items of the scene by object name through
// the visual tree, which reaches list delegates (they are not QObject children of the panel).
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>
#include <vexilon_config.h>

#include "../support/scene.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

inline QObject* panelOf(QObject* controller, const char* field) {
    QObject* p = nullptr;
    QMetaObject::invokeMethod(controller, "panel", Q_RETURN_ARG(QObject*, p), Q_ARG(QString, QString::fromLatin1(field)));
    return p;
}

// Signs `userId` in to the back end on these loopback ports; the web API goes there too.
inline bool signIn(quint16 rtmpPort, quint16 httpPort, quint32 userId, const QString& password) {
    const QString host = QStringLiteral("127.0.0.1:%1").arg(httpPort);
    vexilon::webapi::setHostsForTesting(host, host);
    auto* chat = vexilon::session::ChatClass::getInstance();
    chat->setMyInfoPass(userId, password, QStringLiteral("1.1.0.0"), QStringLiteral("Android"));
    chat->ChatPassLogin(QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom").arg(rtmpPort), userId);
    if (waitFor([&] { return chat->isSignedIn(); }, 10000)) return true;
    std::fprintf(stderr, "sign-in failed\n");
    return false;
}

// Shows the broadcast screen in `view` at `size` as the signed-in application does and
// selects the " 我的" tab; returns the screen's controller once the square's rankings are in,
// null on failure.
inline QObject* showSquare(QQuickView& view, QSize size, QObject** square) {
    QObject* controller = showBroadcastScreen(view, size);
    if (!controller) return nullptr;
    QMetaObject::invokeMethod(controller, "buttonBarChange", Q_ARG(int, 0));
    const bool shown = waitFor([&] {
        *square = panelOf(controller, "_squarePanel");
        return *square && (*square)->findChild<QObject*>(QStringLiteral("ranklist"))->property("count").toInt() > 0;
    }, 10000);
    if (!shown) std::fprintf(stderr, "no video square\n");
    return shown ? controller : nullptr;
}

inline void collectItems(QQuickItem* root, const QString& name, QList<QQuickItem*>* out) {
    if (!root) return;
    if (root->objectName() == name) out->append(root);
    const auto children = root->childItems();
    for (QQuickItem* c : children) collectItems(c, name, out);
}

inline QList<QQuickItem*> itemsNamed(QObject* root, const QString& name) {
    QList<QQuickItem*> out;
    collectItems(qobject_cast<QQuickItem*>(root), name, &out);
    return out;
}

// Every cover picture ("liveimage") under `panel` that is shown is decoded, and there are at
// least `atLeast` of them.
inline bool coversReady(QObject* panel, int atLeast) {
    const auto images = itemsNamed(panel, QStringLiteral("liveimage"));
    int ready = 0;
    for (QQuickItem* image : images) ready += image->property("status").toInt() == 1;
    return ready >= atLeast && !images.isEmpty();
}
