/*
 * Forwards each QuitEvent of the back dispatcher as a signal that QML can watch, through a probe
 * set as a context property on the test engine.
 */
#pragma once
// Lets the QML tests see the QuitEvents that the quit confirmation sends.
#include <QObject>
#include <vexilon_config.h>
#include <QQmlContext>
#include <QQmlEngine>

#include <vexilon/controls/artworkprovider.h>
#include <vexilon/core/quitevent.h>

class QuitProbe : public QObject {
    Q_OBJECT
public:
    QuitProbe() {
        vexilon::core::QuitEvent::backDispatcher().subscribe(
            this, [this](const vexilon::core::QuitEvent& e) { emit answered(e._bQuit); });
    }
signals:
    void answered(bool quit);
};

class QuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    // Qt Quick Test finds this slot by its name and calls it before the test's QML is loaded, so
    // imports and pictures resolve.
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir));
        vexilon::controls::ArtworkProvider::install(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("QuitProbe"), &probe_);
    }

private:
    QuitProbe probe_;
};
