// The QML modules the broadcast screen shows (the chat, the panels and dialogs it owns, the
// live tab's group) are static plugins: importing them here, in the screen's own library,
// lets an application that imports Vexilon.Broadcast carry them without naming each one.
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Vexilon_ChatPlugin)
#ifdef VEXILON_BROADCAST_WITH_SETTINGS
Q_IMPORT_QML_PLUGIN(Vexilon_SettingsPlugin)
#endif
#ifdef VEXILON_BROADCAST_WITH_CONTROLS
Q_IMPORT_QML_PLUGIN(Vexilon_ControlsPlugin)
#endif
#ifdef VEXILON_BROADCAST_WITH_CATALOGUE
Q_IMPORT_QML_PLUGIN(Vexilon_CataloguePlugin)
#endif
#ifdef VEXILON_BROADCAST_WITH_LIVE
Q_IMPORT_QML_PLUGIN(Vexilon_LivePlugin)
#endif

namespace vexilon::broadcast {
// Referenced by the screen's controller so that this file is always linked in.
int importedModules() { return 1; }
}  // namespace vexilon::broadcast
