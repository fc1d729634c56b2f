#pragma once
// The preview picture inside the preview area: the controller's latest camera frame drawn
// through the quarter turn (media/preview.h), smoothed. Painted by QPainter, so it shows
// the same pixels under every scene graph backend.

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <vexilon/live/livecontroller.h>

namespace vexilon::live {

class LivePreview : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vexilon::live::LiveController* controller READ controller WRITE setController NOTIFY controllerChanged)

public:
    explicit LivePreview(QQuickItem* parent = nullptr);
    LiveController* controller() const { return controller_; }
    void setController(LiveController* c);
    void paint(QPainter* painter) override;

signals:
    void controllerChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QPointer<LiveController> controller_;
};

}  // namespace vexilon::live
