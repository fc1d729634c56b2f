#pragma once
// Where each screen lives, so that screens move on by address without linking one another,
// and the desktop build can open a given screen (for screenshots) by name.

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vexilon::signin {

class ScreenRoutes : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static ScreenRoutes* instance();
    static ScreenRoutes* create(QQmlEngine*, QJSEngine*);

    // The broadcast screen of Vexilon.Broadcast when the application carries it, otherwise
    // a plain stand-in that leads back to the login screen.
    Q_INVOKABLE QUrl broadcastScreen() const;
    // A screen by its short name ("preload", "login", "liveconnect", "reg", "regconnect",
    // "mobile", or one added with addScreen), or a "qrc:" address as it stands; an invalid
    // QUrl for anything else.
    Q_INVOKABLE QUrl screenUrl(const QString& name) const;
    Q_INVOKABLE QStringList screenNames() const;
    void addScreen(const QString& name, const QUrl& url);

private:
    explicit ScreenRoutes(QObject* parent = nullptr);
    QList<std::pair<QString, QUrl>> screens_;
};

}  // namespace vexilon::signin
