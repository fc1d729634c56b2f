/*
 * Maps short screen names to the addresses of their QML files. The constructor fills a table that
 * addScreen() can change or extend; screenUrl() looks names up in it and also accepts a full qrc
 * address. The broadcast screen, "mobile", is kept outside the table.
 */
#include "vexilon/signin/screenroutes.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlEngine>

namespace vexilon::signin {

using namespace Qt::StringLiterals;

ScreenRoutes* ScreenRoutes::instance() {
    // Created on first use with the application object as parent, so the application must exist
    // before the first call.
    static ScreenRoutes* routes = new ScreenRoutes(QCoreApplication::instance());
    return routes;
}

ScreenRoutes* ScreenRoutes::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

ScreenRoutes::ScreenRoutes(QObject* parent) : QObject(parent) {
    const QString base = u"qrc:/Vexilon/Signin/"_s;
    screens_ = {
        {u"preload"_s, QUrl(base + u"PreLoadPro.qml"_s)},
        {u"login"_s, QUrl(base + u"LoginView.qml"_s)},
        {u"liveconnect"_s, QUrl(base + u"LiveConnectView.qml"_s)},
        {u"reg"_s, QUrl(base + u"RegView.qml"_s)},
        {u"regconnect"_s, QUrl(base + u"RegConnectView.qml"_s)},
    };
}

QUrl ScreenRoutes::broadcastScreen() const { return QUrl(u"qrc:/Vexilon/Signin/BroadcastScreen.qml"_s); }

QUrl ScreenRoutes::screenUrl(const QString& name) const {
    if (name == u"mobile"_s) return broadcastScreen();
    for (const auto& [screen, url] : screens_)
        if (screen == name) return url;
    // QFile knows resources by ":/", so mid(3) cuts "qrc" off: "qrc:/a.qml" is checked as
    // ":/a.qml". An unknown name or absent file gives an empty QUrl.
    if (name.startsWith(u"qrc:/"_s) && QFile::exists(name.mid(3))) return QUrl(name);
    return {};
}

QStringList ScreenRoutes::screenNames() const {
    QStringList names;
    for (const auto& entry : screens_) names << entry.first;
    names << u"mobile"_s;
    return names;
}

// A known name gets its address replaced in place, which keeps names unique and their order
// unchanged.
void ScreenRoutes::addScreen(const QString& name, const QUrl& url) {
    for (auto& entry : screens_) {
        if (entry.first == name) {
            entry.second = url;
            return;
        }
    }
    screens_.append({name, url});
}

}  // namespace vexilon::signin
