#pragma once
// Capture settings of the three quality classes. The same settings drive the camera,
// the preview and the encoder.

#include <QSize>
#include <optional>

namespace vexilon::media {

inline constexpr int kKeyFrameInterval = 48;  // frames between key frames, every class
inline constexpr int QUALITY_MIDDLE = 85;
inline constexpr int QUALITY_HEIGHT = 88;
// Landscape constants; capture is portrait, so they are used swapped (width = height const).
inline constexpr int CAM_MIDDLE_HEIGHT = 150;
inline constexpr int CAM_MIDDLE_WIDTH = 200;
inline constexpr int CAM_HEIGHT_HEIGHT = 240;
inline constexpr int CAM_HEIGHT_WIDTH = 320;

struct CaptureSettings {
    QSize size;                  // portrait capture size, width × height
    int frameRate = 0;           // frames per second
    int bandwidthBytes = 0;      // bytes per second, the rate cap of the video
    int pictureQuality = 0;      // 1..100
    int keyFrameInterval = kKeyFrameInterval;

    friend bool operator==(const CaptureSettings&, const CaptureSettings&) = default;
};

// Settings of quality class 1 (low), 2 (middle) or 3 (high); nothing for other values.
std::optional<CaptureSettings> captureSettingsForClass(unsigned qualityClass);

// The focus button sets the capture mode again: 5 frames a second above class 1, else 10.
int focusFrameRate(unsigned qualityClass);

// libx264 quality target for a picture quality of 1..100 (100 → CRF 18, 1 → CRF 51).
int crfForPictureQuality(int pictureQuality);

}  // namespace vexilon::media
