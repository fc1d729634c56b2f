/*
 * Draws the current frame of an animation borrowed from EmotionSet and repaints when that
 * animation moves on. A successful acquire in setEmotionid is paired with one release in detach,
 * which runs on a change of number and on destruction.
 */
#include <vexilon/chat/emotionpicture.h>
#include <vexilon/chat/emotionset.h>

#include <QMovie>
#include <QPainter>

namespace vexilon::chat {

EmotionPicture::EmotionPicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(EmotionSet::kNaturalSize, EmotionSet::kNaturalSize);
    setAntialiasing(true);
}

EmotionPicture::~EmotionPicture() { detach(); }

void EmotionPicture::detach()
{
    // Without a movie nothing was acquired, so there is no use to give back.
    if (!movie_)
        return;
    disconnect(movie_, nullptr, this, nullptr);
    EmotionSet::instance()->release(id_);
    movie_ = nullptr;
}

void EmotionPicture::setEmotionid(int id)
{
    if (id == id_)
        return;
    // Must come before id_ changes, because release is called with the number still stored there.
    detach();
    id_ = id;
    movie_ = EmotionSet::instance()->acquire(id);
    if (movie_) {
        connect(movie_, &QMovie::frameChanged, this, [this] {
            update();
            emit frameChanged();
        });
        if (movie_->state() == QMovie::Paused)
            movie_->setPaused(false);
    }
    emit emotionidChanged();
    update();
}

int EmotionPicture::frame() const { return movie_ ? movie_->currentFrameNumber() : -1; }

void EmotionPicture::paint(QPainter* painter)
{
    if (!movie_)
        return;
    const QImage img = movie_->currentImage();
    if (img.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), img);
}

}  // namespace vexilon::chat
