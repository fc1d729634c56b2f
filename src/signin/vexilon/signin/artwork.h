#pragma once
// Which variant of a sign-in picture a screen draws, and the start-up screen's pictures,
// which the application has decoded before that screen is even created.

#include <QObject>
#include <QSize>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vexilon::signin {

class Artwork : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Artwork* create(QQmlEngine*, QJSEngine*);

    // The address of the sign-in picture `name`.`extension` in the variant that stays sharp when
    // drawn `shown` times its design size on a screen of pixel ratio `ratio`: the design size,
    // or twice that ("@2x"). Before its window is on a screen an item's Screen.devicePixelRatio
    // is 0; the primary screen's ratio stands in, so that the picture is not decoded twice.
    Q_INVOKABLE static QString picture(const QString& name, const QString& extension, double shown, double ratio);

    // The start-up screen's pictures for a window `windowWidth` pixels wide, as PreLoadPro asks
    // for them (the welcome picture and the logo at the screen's scale, the title at 1.5 times
    // it), by the image provider's ids: their addresses without "image://artwork/".
    Q_INVOKABLE static QStringList startupPictureIds(int windowWidth, double ratio = 0);

private:
    explicit Artwork(QObject* parent = nullptr) : QObject(parent) {}
};

}  // namespace vexilon::signin
