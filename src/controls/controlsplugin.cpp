// The Vexilon.Controls module's plugin: its types, and the pictures' image provider in each
// engine that imports it.
#include <QtQml/qqmlextensionplugin.h>

#include "artworkprovider.h"

extern void qml_register_types_Vexilon_Controls();
Q_GHS_KEEP_REFERENCE(qml_register_types_Vexilon_Controls)

class Vexilon_ControlsPlugin : public QQmlEngineExtensionPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlEngineExtensionInterface_iid)

public:
    explicit Vexilon_ControlsPlugin(QObject* parent = nullptr) : QQmlEngineExtensionPlugin(parent) {
        volatile auto registration = &qml_register_types_Vexilon_Controls;
        Q_UNUSED(registration)
    }
    void initializeEngine(QQmlEngine* engine, const char*) override {
        vexilon::controls::ArtworkProvider::install(engine);
    }
};

#include "controlsplugin.moc"
