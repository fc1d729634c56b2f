/*
 * Paints the controller's latest camera frame into a Qt Quick item and reports the item's size
 * back as the preview area. A frame signal only schedules a repaint; paint then pulls whatever
 * frame is newest.
 */
#include <vexilon/live/livepreview.h>

#include <QPainter>

#include <vexilon/media/preview.h>

namespace vexilon::live {

LivePreview::LivePreview(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setFillColor(Qt::black);
}

void LivePreview::setController(LiveController* c)
{
    if (c == controller_)
        return;
    // Otherwise the previous controller's frames would go on repainting this item.
    if (controller_)
        disconnect(controller_, nullptr, this, nullptr);
    controller_ = c;
    if (controller_) {
        connect(controller_, &LiveController::previewFrameChanged, this, [this] { update(); });
        // Before layout the size is empty; geometryChange passes on the first real one.
        if (width() > 0 && height() > 0)
            controller_->setPreviewArea(size());
    }
    emit controllerChanged();
    update();
}

void LivePreview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (controller_ && !newGeometry.size().isEmpty())
        controller_->setPreviewArea(newGeometry.size());
}

void LivePreview::paint(QPainter* painter)
{
    if (!controller_)
        return;
    const QImage frame = controller_->previewFrame();
    // With no frame yet, only the black fill shows.
    if (frame.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // True combines this with the painter's existing transform instead of replacing it.
    painter->setTransform(media::previewTransform(size()), true);
    painter->drawImage(QRectF(QPointF(0, 0), media::previewPictureSize(size())), frame);
}

}  // namespace vexilon::live
