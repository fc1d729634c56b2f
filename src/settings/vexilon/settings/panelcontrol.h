#pragma once
// What every settings and information panel shares: its kind, which its back button sends as
// PanelEvent so that the broadcast screen removes it.
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vexilon::settings {

class PanelControl : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(quint32 panelKind READ panelKind CONSTANT)
public:
    quint32 panelKind() const { return panelKind_; }
    // Back: ends the panel's own work (leave()), then sends PanelEvent with the panel's kind.
    Q_INVOKABLE void back();

protected:
    PanelControl(quint32 panelKind, QObject* parent);
    // Unsubscribes whatever the panel subscribed to; runs before the PanelEvent goes out.
    virtual void leave() {}

private:
    quint32 panelKind_;
};

}  // namespace vexilon::settings
