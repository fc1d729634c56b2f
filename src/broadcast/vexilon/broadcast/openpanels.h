#pragma once
// The panels the broadcast screen has open, in opening order: the model from which the
// screen's QML (PanelLayer.qml) makes each panel with a Loader. A row holds the routing
// table's component address, whether the panel leaves the button bar free, and the setup
// call it is to get right after creation (method name and arguments).
#include <vexilon/broadcast/panelroutes.h>

#include <QAbstractListModel>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <vector>

namespace vexilon::broadcast {

struct PanelSetupCall {
    QByteArray method;  // empty: none
    QVariantList args;
};

class OpenPanels : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by MobileViewController")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { KindRole = Qt::UserRole + 1, SourceRole, AboveBarRole, ComponentRole };

    struct Row {
        PanelKind kind;
        QUrl source;
        bool aboveBar;
        QString component;
        PanelSetupCall setup;
        QPointer<QObject> item;  // once the screen has made it
        quint64 serial = 0;      // set by open(): tells two openings of one kind apart
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Opens a panel of `kind`; one of that kind already open goes first (one per kind).
    void open(Row row);
    // False when no panel of that kind (or of that opening) is open.
    bool close(PanelKind kind);
    bool closeOpening(quint64 serial);
    Row* find(PanelKind kind);
    const Row* find(PanelKind kind) const;

signals:
    void countChanged();

private:
    int indexOf(PanelKind kind) const;
    void removeAt(int i);
    std::vector<Row> rows_;
    quint64 nextSerial_ = 1;
};

}  // namespace vexilon::broadcast
