/*
 * Holds one video of a list together with the size and colour its row is drawn with. The
 * constructor fills the fields directly, while later changes go through setters that pass the
 * field, the new value and the change signal to a shared assign().
 */
#include <vexilon/catalogue/listedvideo.h>

namespace vexilon::catalogue {

// The scale is applied here once and not kept: at scale 2 the width starts as twice ROW_WIDTH, and
// a later setWidth() takes its value as given.
ListedVideo::ListedVideo(quint32 color, double scale, const QString& videoUrl,
                         const QString& coverUrl, quint32 videoID, quint32 videoPublic,
                         const QString& title)
    : m_videoUrl(videoUrl),
      m_coverUrl(coverUrl),
      m_videoID(videoID),
      m_videoPublic(videoPublic),
      m_width(ROW_WIDTH * scale),
      m_height(ROW_HEIGHT * scale),
      m_color(color),
      m_title(title) {}

// Width and height default to the unscaled row size, whatever scale the object was built with.
// They are matched by property name as text, so renaming either property must be repeated here.
QVariant ListedVideo::fieldDefault(const QMetaProperty& property) const {
    const QLatin1StringView name(property.name());
    if (name == QLatin1StringView("_width")) return ROW_WIDTH;
    if (name == QLatin1StringView("_height")) return ROW_HEIGHT;
    return Record::fieldDefault(property);
}

void ListedVideo::setVideoUrl(const QString& value) { assign(this, m_videoUrl, value, &ListedVideo::videoUrlChanged); }
void ListedVideo::setCoverUrl(const QString& value) { assign(this, m_coverUrl, value, &ListedVideo::coverUrlChanged); }
void ListedVideo::setVideoID(quint32 value) { assign(this, m_videoID, value, &ListedVideo::videoIDChanged); }
void ListedVideo::setVideoPublic(quint32 value) { assign(this, m_videoPublic, value, &ListedVideo::videoPublicChanged); }
void ListedVideo::setWidth(double value) { assign(this, m_width, value, &ListedVideo::widthChanged); }
void ListedVideo::setHeight(double value) { assign(this, m_height, value, &ListedVideo::heightChanged); }
void ListedVideo::setColor(quint32 value) { assign(this, m_color, value, &ListedVideo::colorChanged); }
void ListedVideo::setTitle(const QString& value) { assign(this, m_title, value, &ListedVideo::titleChanged); }

}  // namespace vexilon::catalogue
