#pragma once
// The notifications that the catalogue's QML rows and panels send, for QML.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vexilon::catalogue {

class CatalogueEvents : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // PlayHistoryEvent with the stored video's address.
    Q_INVOKABLE static void playHistory(const QString& videoUrl);
    // PanelEvent: the panel `panelKind` is closing (PANEL_MYSPACE, PANEL_VIDEOSPACE,
    // PANEL_HISTORYVIDEOPLAY).
    Q_INVOKABLE static void panelClosing(quint32 panelKind);
    Q_INVOKABLE static quint32 panelMySpace();
    Q_INVOKABLE static quint32 panelVideoSpace();
    Q_INVOKABLE static quint32 panelHistoryVideoPlay();
    // The arrow picture of the square's rows for a row `shown` device-independent pixels
    // high on a screen of pixel ratio `ratio`: "arrow16", "arrow24" or "arrow32".
    Q_INVOKABLE static QString arrowPicture(double shown, double ratio);
};

}  // namespace vexilon::catalogue
