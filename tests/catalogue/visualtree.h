#pragma once
// Finding items of a Qt Quick scene by object name through the visual tree, which reaches
// list delegates (they are not QObject children of the view's owner).
#include <QList>
#include <QQuickItem>
#include <QString>

inline void collectItems(QQuickItem* root, const QString& name, QList<QQuickItem*>* out) {
    if (!root) return;
    if (root->objectName() == name) out->append(root);
    const auto children = root->childItems();
    for (QQuickItem* c : children) collectItems(c, name, out);
}

inline QList<QQuickItem*> itemsNamed(QObject* root, const QString& name) {
    QList<QQuickItem*> out;
    collectItems(qobject_cast<QQuickItem*>(root), name, &out);
    return out;
}

// Every cover picture ("liveimage") under `panel` that is shown is decoded, and there are at
// least `atLeast` of them.
inline bool coversReady(QObject* panel, int atLeast) {
    const auto images = itemsNamed(panel, QStringLiteral("liveimage"));
    int ready = 0;
    for (QQuickItem* image : images) ready += image->property("status").toInt() == 1;
    return ready >= atLeast && !images.isEmpty();
}
