#pragma once
// The live group's Quick tests run on the test-pattern camera and the tone microphone,
// whatever the machine has.
#include <QObject>
#include <vexilon_config.h>
#include <QQmlEngine>

#include <vexilon/media/sources.h>

class QuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() { vexilon::media::MediaDevices::setMode(vexilon::media::MediaDevices::Mode::Simulated); }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QString::fromUtf8(vexilon::config::kQmlDir)); }
};
