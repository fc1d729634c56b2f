#pragma once
// The condition of the playback panel's player, as its skin shows it: which of the skin's
// sixteen states it is in, full-screen or windowed, how much of the video is loaded, and the
// time texts. It follows a QMediaPlayer (QML's MediaPlayer) and changes nothing in it except
// through the actions below, so the skin only binds.
//
// The loaded range runs from where playback last started reading (the beginning, or the
// last seek) onwards. The player downloads the video as it plays (progressivedownload.h), and
// its buffer progress says how much of what playing on to the end needs has arrived: the
// range covers that share of the rest of the video, all of it at 100 % or at the end.
//
// While a video plays, a new position is announced with the next picture rather than on the
// player's own position report: the two come at the same rate but out of step, and each would
// otherwise draw the scene once more. Without pictures (a stall, no video stream) the report
// is announced as it comes; seeks, stops and state changes are announced at once. The
// position is the one last announced: asking the player for it queries the whole pipeline.

#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

namespace vexilon::catalogue {

class VideoPlayerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QMediaPlayer* player READ player WRITE setPlayer NOTIFY playerChanged)
    Q_PROPERTY(bool fullScreen READ fullScreen WRITE setFullScreen NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(QString skinState READ skinState NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool mediaReady READ mediaReady NOTIFY changed)
    Q_PROPERTY(qint64 position READ position NOTIFY positionChanged)
    Q_PROPERTY(qint64 duration READ duration NOTIFY changed)
    Q_PROPERTY(qint64 loadedFrom READ loadedFrom NOTIFY positionChanged)
    Q_PROPERTY(qint64 loadedTo READ loadedTo NOTIFY positionChanged)
    Q_PROPERTY(QString currentTimeText READ currentTimeText NOTIFY positionChanged)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(int seekRequests READ seekRequests NOTIFY positionChanged)

public:
    explicit VideoPlayerState(QObject* parent = nullptr);

    QMediaPlayer* player() const { return player_; }
    void setPlayer(QMediaPlayer* player);
    bool fullScreen() const { return fullScreen_; }
    void setFullScreen(bool on);
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);

    QString skinState() const;
    bool playing() const;
    bool failed() const { return failed_; }
    bool mediaReady() const;
    qint64 position() const { return position_; }
    qint64 duration() const;
    qint64 loadedFrom() const { return loadedFrom_; }
    qint64 loadedTo() const;
    QString currentTimeText() const { return timeText(position()); }
    QString durationText() const { return timeText(duration()); }
    int seekRequests() const { return seekRequests_; }

    // The skin's state for a player condition (one of sixteen names).
    static QString stateFor(QMediaPlayer::PlaybackState playback, QMediaPlayer::MediaStatus status, bool failed,
                            bool enabled, bool fullScreen);
    // "m:ss" below an hour, "h:mm:ss" from one; negative times count as 0.
    Q_INVOKABLE static QString timeText(qint64 ms);
    // The time at `x` on a track `width` long, for a video of `duration` (clamped to it).
    Q_INVOKABLE static qint64 timeAt(double x, double width, qint64 duration);

    // Actions of the controls.
    Q_INVOKABLE void togglePlay();
    // Stops and goes back to the beginning; play then plays from the start.
    Q_INVOKABLE void stopToStart();
    Q_INVOKABLE void seek(qint64 ms);
    Q_INVOKABLE void toggleFullScreen() { setFullScreen(!fullScreen_); }

signals:
    void playerChanged();
    void changed();
    void positionChanged();

private:
    void onStatus(QMediaPlayer::MediaStatus status);
    void onError(QMediaPlayer::Error error);
    void onSourceChanged();
    void onPlayerPosition(qint64 ms);
    // Takes the player's position now (after an action or a change of state).
    void refreshPosition();
    void onPicture();
    void followVideoSink();

    QPointer<QMediaPlayer> player_;
    bool fullScreen_ = false;
    bool enabled_ = true;
    bool failed_ = false;
    bool holdsAll_ = false;  // the player has read the video to its end since the last seek
    qint64 loadedFrom_ = 0;
    int seekRequests_ = 0;
    QPointer<QVideoSink> sink_;
    QElapsedTimer lastPicture_;      // since the last picture reached the GUI thread
    bool positionPending_ = false;   // a position report waits for the next picture
    qint64 position_ = 0;
    qint64 reportedPosition_ = 0;
};

}  // namespace vexilon::catalogue
