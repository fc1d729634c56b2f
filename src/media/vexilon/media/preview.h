#pragma once
// The preview's quarter-turn rule and the snapshot.
//
// The preview picture is created landscape, as wide as the preview area is high and as
// high as it is wide, turned a quarter clockwise and shifted right by its turned width,
// so that a sensor-orientation frame drawn into it fills the portrait area upright.

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QTransform>

namespace vexilon::media {

// Size of the preview picture before it is turned.
inline QSizeF previewPictureSize(QSizeF area) { return {area.height(), area.width()}; }
// Maps preview-picture coordinates to preview-area coordinates.
QTransform previewTransform(QSizeF area);
// The frame as the preview shows it: area-sized, drawn through the turn, smoothed.
QImage renderPreview(const QImage& sensorFrame, QSize area);
// The sensor frame turned upright (a quarter clockwise): what the stream carries.
QImage uprightFrame(const QImage& sensorFrame);
// JPEG bytes at the encoder's default quality.
QByteArray encodeJpeg(const QImage& image);

}  // namespace vexilon::media
