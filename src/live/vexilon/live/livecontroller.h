#pragma once
// The broadcasting half of the broadcast screen: preview, quality class, live button,
// slot request, live connection, snapshot and the camera / focus / audio switches.
//
//   Idle → (live button) Requested → (own slot notification) Connecting
//        → ("NetConnection.Connect.Success") Published → (snapshot uploaded) Broadcasting
//   and back to Idle through stopLive.
//
// A live connection that fails, is refused or is lost while the user wants to be live
// (from the own slot grant until the user's stop) goes to Reconnecting: the broadcaster is
// told (status line and a notice in the room chat) and the connection is made again after
// 1, 2, 4 … up to 30 s; a new connection publishes and resumes through the snapshot step
// with fresh sequence headers. When the room connection comes back (the session client
// rejoined), a broadcast in progress asks the room for its slot again.
// A snapshot upload that fails is tried again a few times; then the camera and microphone
// go onto the stream anyway, without the cover.
//
// Every flag the screen shows follows from the state alone. The QML only binds to the
// properties and calls the actions.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include <vexilon/live/liveparts.h>
#include <vexilon/media/capturesettings.h>

namespace vexilon::media {
class MediaEncoder;
}
namespace vexilon::core {
struct ChatActionEvent;
struct QualityEvent;
class Record;
}

namespace vexilon::live {

class LiveController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool bLive READ bLive NOTIFY stateChanged)
    Q_PROPERTY(double liveLayout READ liveLayout NOTIFY liveLayoutChanged)
    Q_PROPERTY(quint32 qualityRank READ qualityRank NOTIFY qualityRankChanged)
    Q_PROPERTY(QString qualityClass READ qualityClass NOTIFY qualityClassChanged)
    Q_PROPERTY(quint32 camName READ camName NOTIFY camNameChanged)
    Q_PROPERTY(quint32 camWidth READ camWidth NOTIFY captureChanged)
    Q_PROPERTY(quint32 camHeight READ camHeight NOTIFY captureChanged)
    Q_PROPERTY(int frameRate READ frameRate NOTIFY captureChanged)
    Q_PROPERTY(QString snapPath READ snapPath NOTIFY snapPathChanged)
    Q_PROPERTY(bool bSendAudio READ bSendAudio NOTIFY bSendAudioChanged)
    Q_PROPERTY(QString liveButtonPicture READ liveButtonPicture NOTIFY stateChanged)
    Q_PROPERTY(bool liveStatusVisible READ liveStatusVisible NOTIFY stateChanged)
    Q_PROPERTY(QString liveStatusPicture READ liveStatusPicture NOTIFY stateChanged)
    Q_PROPERTY(bool titleBusy READ titleBusy NOTIFY stateChanged)
    // The title band's words: "直播中 00:01:23", "正在重新连接…" and the like; empty while idle.
    Q_PROPERTY(QString liveStatusText READ liveStatusText NOTIFY liveStatusTextChanged)
    // Seconds on air in this broadcast (from the first frame sent, through reconnections).
    Q_PROPERTY(int liveElapsed READ liveElapsed NOTIFY liveFiguresChanged)
    // The live figures, refreshed every second while live.
    Q_PROPERTY(int sentKbps READ sentKbps NOTIFY liveFiguresChanged)
    Q_PROPERTY(double sentFrameRate READ sentFrameRate NOTIFY liveFiguresChanged)
    Q_PROPERTY(quint64 droppedFrames READ droppedFrames NOTIFY liveFiguresChanged)
    Q_PROPERTY(QString liveFiguresText READ liveFiguresText NOTIFY liveFiguresChanged)
    Q_PROPERTY(int reconnectAttempts READ reconnectAttempts NOTIFY liveStatusTextChanged)
    Q_PROPERTY(bool previewBusy READ previewBusy NOTIFY previewBusyChanged)
    Q_PROPERTY(bool camSwitchVisible READ camSwitchVisible NOTIFY camSwitchVisibleChanged)
    Q_PROPERTY(QString audioPicture READ audioPicture NOTIFY bSendAudioChanged)
    Q_PROPERTY(bool previewActive READ previewActive NOTIFY previewActiveChanged)
    Q_PROPERTY(bool hasCamera READ hasCamera CONSTANT)
    Q_PROPERTY(QSizeF previewArea READ previewArea WRITE setPreviewArea NOTIFY previewAreaChanged)
    Q_PROPERTY(QString liveApp READ liveApp WRITE setLiveApp NOTIFY addressesChanged)
    Q_PROPERTY(QString uploadUrl READ uploadUrl WRITE setUploadUrl NOTIFY addressesChanged)

public:
    enum class State { Idle, Requested, Connecting, Published, Broadcasting, Reconnecting };
    Q_ENUM(State)

    static constexpr quint32 kVideoSlot = 1;
    static constexpr int kUploadAttempts = 3;

    // Notices put in the room chat.
    static inline const QString kLiveLostNotice = QStringLiteral("直播连接已断开,正在重新连接…");
    static inline const QString kLiveResumedNotice = QStringLiteral("直播连接已恢复");
    static inline const QString kSnapshotFailedNotice = QStringLiteral("封面截图上传失败,直播继续(没有封面)");

    // With the application's room, live server, upload service and devices.
    explicit LiveController(QObject* parent = nullptr);
    LiveController(LiveParts parts, QObject* parent = nullptr);
    ~LiveController() override;

    // Subscribes to the slot and quality notifications and takes the stored quality class
    // (done by the live group once it has been created); removeListener undoes it.
    // Addresses that controllers created from now on start with, instead of the build-time
    // hosts (for running against a back end on other ports). An empty text keeps that one.
    static void setDefaultAddresses(const QString& liveApp, const QString& uploadUrl = QString());

    Q_INVOKABLE void addListener();
    Q_INVOKABLE void removeListener();

    // Operations of the broadcast screen.
    Q_INVOKABLE void PreviewCam();
    Q_INVOKABLE void StopPreviewCam();
    Q_INVOKABLE void stopLive();
    Q_INVOKABLE void setQualityClass(quint32 qualityClass);

    // Controls.
    Q_INVOKABLE void btFuncLiveHandle();
    Q_INVOKABLE void camSwitchHandle();
    Q_INVOKABLE void btFuncFocusHandle();
    Q_INVOKABLE void btFuncAudioHandle();

    // Notification handlers.
    void chatLiveLoginHander(const core::ChatActionEvent& event);
    void qualityHandle(const core::QualityEvent& event);
    // A slot notification of the room's video list (sub-kind and record).
    void videoLiveStatus(quint32 subKind, core::Record* object);
    // Going live for a slot notification naming this user.
    void LiveOrPlay(quint32 userId);

    State state() const { return state_; }
    // True from the start of publishing to the stop, also while reconnecting.
    bool bLive() const { return state_ == State::Published || state_ == State::Broadcasting || state_ == State::Reconnecting; }
    double liveLayout() const { return liveLayout_; }
    quint32 qualityRank() const { return qualityRank_; }
    QString qualityClass() const { return qualityClass_; }
    quint32 camName() const { return camName_; }
    quint32 camWidth() const { return camWidth_; }
    quint32 camHeight() const { return camHeight_; }
    int frameRate() const;
    QString snapPath() const { return snapPath_; }
    bool bSendAudio() const { return bSendAudio_; }
    QString liveButtonPicture() const { return bLive() ? QStringLiteral("btFuncLiveStop") : QStringLiteral("btFuncLiveStart"); }
    bool liveStatusVisible() const { return !bLive() || state_ == State::Reconnecting; }
    QString liveStatusPicture() const { return state_ == State::Idle || state_ == State::Reconnecting ? QStringLiteral("statusPause") : QStringLiteral("statusLive"); }
    bool titleBusy() const { return state_ == State::Published || state_ == State::Broadcasting; }
    QString liveStatusText() const;
    int liveElapsed() const { return elapsedS_; }
    int sentKbps() const { return sentKbps_; }
    double sentFrameRate() const { return sentFps_; }
    quint64 droppedFrames() const;
    QString liveFiguresText() const;
    int reconnectAttempts() const { return reconnectAttempts_; }
    // The largest capture-to-socket delay of this broadcast, in milliseconds.
    quint64 maxSendDelayMs() const;
    // Waits between reconnection attempts: first, doubling up to the last (1 s, 30 s).
    void setReconnectDelays(int firstMs, int maxMs);
    // The wait before the next attempt, for the attempt number n (0-based).
    int reconnectDelayMs(int n) const;
    bool previewBusy() const { return previewBusy_; }
    bool camSwitchVisible() const { return camSwitchVisible_; }
    QString audioPicture() const { return bSendAudio_ ? QStringLiteral("btFuncAudioOpen") : QStringLiteral("btFuncAudioClose"); }
    bool previewActive() const { return previewActive_; }
    bool hasCamera() const;
    QSizeF previewArea() const { return previewArea_; }
    void setPreviewArea(QSizeF area);
    QString liveApp() const { return liveApp_; }
    void setLiveApp(const QString& url);
    QString uploadUrl() const { return uploadUrl_; }
    void setUploadUrl(const QString& url);
    QString clientKind() const;
    // The snapshot's address: the upload address, "?parameter=" and the recording path.
    static QUrl snapshotUploadUrl(const QString& uploadUrl, const QString& path);

    // The latest camera frame (sensor orientation) while the preview runs.
    QImage previewFrame() const { return previewFrame_; }
    // The preview as shown, upright at the preview area's size.
    QImage snapshotImage() const;
    // For tests and the benchmark: what is on the stream.
    bool cameraOnStream() const { return cameraOnStream_; }
    bool microphoneOnStream() const { return micOnStream_; }
    media::VideoSource* camera() const { return camera_.get(); }
    media::AudioSource* microphone() const { return microphone_.get(); }
    LiveLink* link() const { return link_.get(); }
    media::MediaEncoder* encoder() const { return encoder_.get(); }

signals:
    void stateChanged();
    void liveLayoutChanged();
    void qualityRankChanged();
    void qualityClassChanged();
    void camNameChanged();
    void captureChanged();
    void snapPathChanged();
    void bSendAudioChanged();
    void previewBusyChanged();
    void camSwitchVisibleChanged();
    void previewActiveChanged();
    void previewAreaChanged();
    void addressesChanged();
    void previewFrameChanged();
    void liveStatusTextChanged();
    void liveFiguresChanged();
    // The user stopped a broadcast: the recording title panel is wanted.
    void videoTitleRequested();

private:
    void setState(State s);
    void setPreviewBusy(bool on);
    void openLink();
    void dropLink();
    void onLinkStatus(const QString& code);
    void linkLost();
    void reconnectNow();
    void onUploadFailed();
    void onRoomRejoined();
    void tickFigures();
    void resetFigures();
    void notice(const QString& text);
    void setupCamera(int frameRate);
    void takeCamera(bool forceNew);
    void releaseCameraIfUnused();
    void onFrame(const QImage& image, qint64 captureNs);
    void publish();
    void recoedpathmsg(const QString& path);
    void onUploadComplete();
    void goOnAir();
    void attachMedia();
    void detachMedia();
    void startEncoder();
    void restartEncoder();
    media::CaptureSettings streamSettings() const;
    void applyGain();

    LiveParts parts_;
    State state_ = State::Idle;
    bool listening_ = false;

    quint32 qualityRank_ = 0;
    QString qualityClass_;
    quint32 camName_ = 0;
    quint32 camWidth_ = 0;
    quint32 camHeight_ = 0;
    int classFrameRate_ = 0;
    int captureFrameRate_ = 0;
    media::CaptureSettings settings_;
    QString snapPath_;
    bool bSendAudio_ = true;
    double liveLayout_ = 1;
    QString liveApp_;
    QString uploadUrl_;

    bool previewBusy_ = false;
    bool camSwitchVisible_ = true;
    bool camSwitchGone_ = false;

    bool previewActive_ = false;
    QSizeF previewArea_{640, 700};
    QImage previewFrame_;

    std::unique_ptr<media::VideoSource> camera_;
    std::unique_ptr<media::AudioSource> microphone_;
    std::unique_ptr<LiveLink> link_;
    // From the own slot grant to the user's stop: a lost connection is made again.
    bool wantLive_ = false;
    bool hadFailure_ = false;  // since the last time the stream was on
    int reconnectAttempts_ = 0;
    int firstDelayMs_ = 1000;
    int maxDelayMs_ = 30000;
    QTimer reconnectTimer_;
    int uploadFailures_ = 0;
    QTimer uploadRetryTimer_;
    QUrl uploadUrlNow_;
    QByteArray uploadJpeg_;
    // Figures.
    QTimer figuresTimer_;
    QElapsedTimer onAirClock_;
    qint64 onAirBeforeMs_ = 0;  // on air in earlier connections of this broadcast
    int elapsedS_ = 0;
    int sentKbps_ = 0;
    double sentFps_ = 0;
    LinkStats lastStats_;
    LinkStats earlierLinks_;  // sums of the connections already replaced
    QElapsedTimer figuresClock_;
    quint64 encoderDroppedBefore_ = 0;
    std::unique_ptr<media::MediaEncoder> encoder_;
    bool cameraOnStream_ = false;
    bool micOnStream_ = false;
};

}  // namespace vexilon::live
