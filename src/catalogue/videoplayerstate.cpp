/*
 * Translates the signals of a media player into the values a player skin binds to. State, error
 * and source changes refresh the stored position and emit both changed() and positionChanged();
 * ordinary position reports may wait for onPicture(). Two pieces of state outlive single signals:
 * failed_, which holds until the source or player changes, and the pair loadedFrom_ and holdsAll_,
 * from which loadedTo() works out the loaded range. Seeking and stopping reset that pair.
 */
#include <vexilon/catalogue/videoplayerstate.h>

#include <vexilon/catalogue/progressivedownload.h>

#include <algorithm>
#include <cmath>

namespace vexilon::catalogue {

VideoPlayerState::VideoPlayerState(QObject* parent) : QObject(parent)
{
    // Before the player it follows builds its pipeline.
    progressivedownload::enable();
}

void VideoPlayerState::setPlayer(QMediaPlayer* player)
{
    if (player_ == player)
        return;
    // Drops every connection from the old player, the lambda included, so it can no longer change
    // this object.
    if (player_)
        disconnect(player_, nullptr, this, nullptr);
    player_ = player;
    if (player_) {
        connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] {
            refreshPosition();
            emit changed();
            emit positionChanged();
        });
        connect(player_, &QMediaPlayer::mediaStatusChanged, this, &VideoPlayerState::onStatus);
        connect(player_, &QMediaPlayer::errorOccurred, this, &VideoPlayerState::onError);
        connect(player_, &QMediaPlayer::sourceChanged, this, &VideoPlayerState::onSourceChanged);
        connect(player_, &QMediaPlayer::durationChanged, this, &VideoPlayerState::changed);
        // A new duration alters durationText, announced by changed(), and also loadedTo, announced
        // by positionChanged(), hence both connections.
        connect(player_, &QMediaPlayer::durationChanged, this, &VideoPlayerState::positionChanged);
        connect(player_, &QMediaPlayer::positionChanged, this, &VideoPlayerState::onPlayerPosition);
        connect(player_, &QMediaPlayer::videoOutputChanged, this, &VideoPlayerState::followVideoSink);
        connect(player_, &QMediaPlayer::bufferProgressChanged, this, &VideoPlayerState::positionChanged);
        // An error raised before the connections were made sends no further signal, so it is read
        // here.
        failed_ = player_->error() != QMediaPlayer::NoError;
    }
    followVideoSink();
    refreshPosition();
    emit playerChanged();
    emit changed();
    emit positionChanged();
}

void VideoPlayerState::setFullScreen(bool on)
{
    if (fullScreen_ == on)
        return;
    fullScreen_ = on;
    emit changed();
}

void VideoPlayerState::setEnabled(bool on)
{
    if (enabled_ == on)
        return;
    enabled_ = on;
    emit changed();
}

QString VideoPlayerState::stateFor(QMediaPlayer::PlaybackState playback, QMediaPlayer::MediaStatus status,
                                   bool failed, bool enabled, bool fullScreen)
{
    // The first match wins: disabled hides an error, and an error hides loading. Playing with
    // StalledMedia gives "buffering"; stopped with LoadedMedia matches nothing and stays "ready",
    // or "readyAndFullScreen" in full screen. Eight names with and without the suffix make the
    // sixteen states.
    const char* name = "ready";
    if (!enabled)
        name = "disabled";
    else if (failed || status == QMediaPlayer::InvalidMedia)
        name = "playbackError";
    else if (status == QMediaPlayer::NoMedia)
        name = "uninitialized";
    else if (status == QMediaPlayer::LoadingMedia)
        name = "loading";
    else if (playback == QMediaPlayer::PlayingState)
        name = (status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia) ? "buffering" : "playing";
    else if (playback == QMediaPlayer::PausedState)
        name = "paused";
    else if (status == QMediaPlayer::BufferingMedia || status == QMediaPlayer::StalledMedia)
        name = "loading";  // stopped, but still reading towards the first picture
    QString state = QLatin1String(name);
    if (fullScreen)
        state += QLatin1String("AndFullScreen");
    return state;
}

QString VideoPlayerState::skinState() const
{
    // Without a player the result is "uninitialized", or "disabled" if the controls are off.
    if (!player_)
        return stateFor(QMediaPlayer::StoppedState, QMediaPlayer::NoMedia, false, enabled_, fullScreen_);
    return stateFor(player_->playbackState(), player_->mediaStatus(), failed_, enabled_, fullScreen_);
}

bool VideoPlayerState::playing() const
{
    return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

bool VideoPlayerState::mediaReady() const
{
    if (!player_ || failed_)
        return false;
    const auto s = player_->mediaStatus();
    return s != QMediaPlayer::NoMedia && s != QMediaPlayer::LoadingMedia && s != QMediaPlayer::InvalidMedia;
}

void VideoPlayerState::refreshPosition()
{
    // A report still waiting is older than the position read here; left pending, the next picture
    // would bring it back. Callers emit the signals themselves.
    positionPending_ = false;
    position_ = player_ ? std::max<qint64>(0, player_->position()) : 0;
}

qint64 VideoPlayerState::duration() const { return player_ ? std::max<qint64>(0, player_->duration()) : 0; }

qint64 VideoPlayerState::loadedTo() const
{
    const qint64 total = duration();
    if (!player_ || failed_ || total <= 0)
        return 0;
    if (holdsAll_)
        return total;
    // With a duration of 100000 ms, position 20000 and progress 0.25, a quarter of the remaining
    // 80000 is added, giving 40000. The last clamp keeps the end from falling before loadedFrom_.
    const qint64 pos = std::min(position(), total);
    const double progress = std::clamp(double(player_->bufferProgress()), 0.0, 1.0);
    const auto ahead = static_cast<qint64>(std::llround(progress * double(total - pos)));
    return std::clamp(pos + ahead, loadedFrom_, total);
}

QString VideoPlayerState::timeText(qint64 ms)
{
    // Cuts off part seconds: 59999 ms is "0:59". 3725000 ms gives h 1, m 2, sec 5 and so
    // "1:02:05"; minutes are padded only when hours are shown.
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    const qint64 h = s / 3600;
    const qint64 m = (s / 60) % 60;
    const qint64 sec = s % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(h > 0 ? QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'))
                                                           : QString::number(m))
                             .arg(sec, 2, 10, QLatin1Char('0'));
    return h > 0 ? QString::number(h) + QLatin1Char(':') + mmss : mmss;
}

qint64 VideoPlayerState::timeAt(double x, double width, qint64 duration)
{
    // Keeps a zero width out of the division and a NaN out of the clamp and rounding. At x 50 on a
    // track 200 wide, 60000 ms gives 15000; an x beyond either end gives 0 or the full duration.
    if (width <= 0 || duration <= 0 || !std::isfinite(x))
        return 0;
    return std::llround(std::clamp(x / width, 0.0, 1.0) * double(duration));
}

void VideoPlayerState::togglePlay()
{
    if (!player_)
        return;
    // Paused and stopped both lead to play().
    if (player_->playbackState() == QMediaPlayer::PlayingState)
        player_->pause();
    else
        player_->play();
}

void VideoPlayerState::stopToStart()
{
    if (!player_)
        return;
    player_->stop();
    if (player_->position() != 0)
        player_->setPosition(0);
    refreshPosition();
    loadedFrom_ = 0;
    holdsAll_ = false;
    emit positionChanged();
}

void VideoPlayerState::seek(qint64 ms)
{
    if (!player_ || !player_->isSeekable())
        return;
    const qint64 total = duration();
    // While the duration is unknown the range shrinks to 0, so the target is the beginning.
    const qint64 target = std::clamp<qint64>(ms, 0, total > 0 ? total : 0);
    // The new range is in place before setPosition(), so a signal sent during that call already
    // finds it.
    loadedFrom_ = target;
    holdsAll_ = false;
    ++seekRequests_;
    player_->setPosition(target);
    positionPending_ = false;
    // Shows the target at once instead of waiting for the player's report.
    position_ = target;
    emit positionChanged();
}

void VideoPlayerState::followVideoSink()
{
    QVideoSink* sink = player_ ? player_->videoSink() : nullptr;
    if (sink_ == sink)
        return;
    if (sink_)
        disconnect(sink_, nullptr, this, nullptr);
    sink_ = sink;
    // Until the new sink delivers its first picture, position reports are announced directly.
    lastPicture_.invalidate();
    // The sink announces pictures on the decoding thread; queued, the announcement reaches us
    // in the same turn of the event loop as the video output's own redraw request.
    if (sink_)
        connect(sink_, &QVideoSink::videoFrameChanged, this, &VideoPlayerState::onPicture, Qt::QueuedConnection);
}

void VideoPlayerState::onPlayerPosition(qint64 ms)
{
    reportedPosition_ = std::max<qint64>(0, ms);
    // Pictures come at least every 250 ms: the position waits for the next one.
    constexpr qint64 kPictureGapMs = 250;
    // With a picture 40 ms ago the report waits; with the last one 300 ms ago it goes out now.
    // isValid() comes first because elapsed() means nothing on a timer that has not started.
    if (playing() && lastPicture_.isValid() && lastPicture_.elapsed() < kPictureGapMs) {
        positionPending_ = true;
        return;
    }
    positionPending_ = false;
    position_ = reportedPosition_;
    emit positionChanged();
}

void VideoPlayerState::onPicture()
{
    // Restarted for every picture, even with no report waiting, since onPlayerPosition() judges by
    // it whether pictures are flowing.
    lastPicture_.start();
    if (!positionPending_)
        return;
    positionPending_ = false;
    // Several reports between two pictures collapse into the latest.
    position_ = reportedPosition_;
    emit positionChanged();
}

void VideoPlayerState::onStatus(QMediaPlayer::MediaStatus status)
{
    refreshPosition();
    // From here loadedTo() returns the whole duration, whatever the buffer progress says.
    if (status == QMediaPlayer::EndOfMedia)
        holdsAll_ = true;
    if (status == QMediaPlayer::InvalidMedia)
        failed_ = true;
    emit changed();
    emit positionChanged();
}

void VideoPlayerState::onError(QMediaPlayer::Error error)
{
    if (error == QMediaPlayer::NoError)
        return;
    refreshPosition();
    // Stays set through later status changes, so skinState() keeps showing "playbackError".
    failed_ = true;
    emit changed();
    emit positionChanged();
}

void VideoPlayerState::onSourceChanged()
{
    refreshPosition();
    // A new source starts without the old one's error and loaded range.
    failed_ = false;
    holdsAll_ = false;
    loadedFrom_ = 0;
    emit changed();
    emit positionChanged();
}

}  // namespace vexilon::catalogue
