/*
 * Sends the catalogue's play and panel-closing notices through the dispatchers of vexilon::core,
 * returns panel codes for use with panelClosing(), and picks an arrow picture by size.
 */
#include <vexilon/catalogue/catalogueevents.h>

#include <vexilon/core/panelevent.h>
#include <vexilon/core/playhistoryevent.h>

namespace vexilon::catalogue {

void CatalogueEvents::playHistory(const QString& videoUrl) {
    core::PlayHistoryEvent::playHistoryDispatcher().send(core::PlayHistoryEvent(videoUrl));
}

void CatalogueEvents::panelClosing(quint32 panelKind) {
    core::PanelEvent::panelDispatcher().send(core::PanelEvent(panelKind));
}

quint32 CatalogueEvents::panelMySpace() { return core::PanelEvent::PANEL_MYSPACE; }
quint32 CatalogueEvents::panelVideoSpace() { return core::PanelEvent::PANEL_VIDEOSPACE; }
quint32 CatalogueEvents::panelHistoryVideoPlay() { return core::PanelEvent::PANEL_HISTORYVIDEOPLAY; }

// The choice goes by device pixels: 12 shown at ratio 2 is 24, which still gives arrow24. A ratio
// of zero or less counts as 1.
QString CatalogueEvents::arrowPicture(double shown, double ratio) {
    const double pixels = shown * (ratio > 0 ? ratio : 1);
    if (pixels <= 16) return QStringLiteral("arrow16");
    if (pixels <= 24) return QStringLiteral("arrow24");
    return QStringLiteral("arrow32");
}

}  // namespace vexilon::catalogue
