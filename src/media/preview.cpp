/*
 * Turns landscape sensor frames upright, either drawn through the preview's transform onto a black
 * canvas or as a plain rotated copy, and packs images into JPEG bytes in memory.
 */
#include <vexilon/media/preview.h>

#include <QBuffer>
#include <QPainter>

namespace vexilon::media {

QTransform previewTransform(QSizeF area)
{
    QTransform t;
    // Points are rotated first and shifted second: for a 240×320 area, (0, 0) lands on (240, 0)
    // and (320, 240) on (0, 320).
    t.translate(area.width(), 0);
    t.rotate(90);
    return t;
}

QImage renderPreview(const QImage& sensorFrame, QSize area)
{
    QImage out(area, QImage::Format_RGB32);
    out.fill(Qt::black);
    if (sensorFrame.isNull() || area.isEmpty())
        return out;
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setTransform(previewTransform(QSizeF(area)));
    p.drawImage(QRectF(QPointF(0, 0), previewPictureSize(QSizeF(area))), sensorFrame);
    return out;
}

QImage uprightFrame(const QImage& sensorFrame)
{
    return sensorFrame.transformed(QTransform().rotate(90));
}

QByteArray encodeJpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "JPEG", -1);
    return bytes;
}

}  // namespace vexilon::media
