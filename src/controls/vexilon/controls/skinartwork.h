#pragma once
// The screens' and skins' way to the application's own pictures: the address of the variant
// (design size or "@2x") that stays sharp at the size it is drawn.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vexilon::controls {

class SkinArtwork : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static SkinArtwork* create(QQmlEngine*, QJSEngine*);

    // The address of the picture at resource path `id` ("Vexilon/Broadcast/images/barLive.png")
    // drawn `shown` times its design size on a screen of pixel ratio `ratio` (see
    // ArtworkProvider::variantId).
    Q_INVOKABLE static QString picture(const QString& id, double shown, double ratio = 0);

private:
    explicit SkinArtwork(QObject* parent = nullptr) : QObject(parent) {}
};

}  // namespace vexilon::controls
