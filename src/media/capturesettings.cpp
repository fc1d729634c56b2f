/*
 * Turns a quality class or a picture quality into capture and encoder numbers; an unknown class
 * yields no settings, and picture quality maps linearly onto x264's CRF.
 */
#include <vexilon/media/capturesettings.h>

#include <algorithm>
#include <cmath>

namespace vexilon::media {

std::optional<CaptureSettings> captureSettingsForClass(unsigned qualityClass)
{
    switch (qualityClass) {
    case 1:
    case 2:
        return CaptureSettings{QSize(CAM_MIDDLE_HEIGHT, CAM_MIDDLE_WIDTH), 10, 38000, QUALITY_MIDDLE,
                               kKeyFrameInterval};
    case 3:
        return CaptureSettings{QSize(CAM_HEIGHT_HEIGHT, CAM_HEIGHT_WIDTH), 5, 40000, QUALITY_HEIGHT,
                               kKeyFrameInterval};
    default:
        return std::nullopt;
    }
}

int focusFrameRate(unsigned qualityClass)
{
    return qualityClass > 1 ? 5 : 10;
}

int crfForPictureQuality(int pictureQuality)
{
    // After clamping, 100 gives 18, 1 gives 51, and 50 gives 34.67, rounded to 35.
    const int q = std::clamp(pictureQuality, 1, 100);
    return static_cast<int>(std::lround(18.0 + (100 - q) * 33.0 / 99.0));
}

}  // namespace vexilon::media
