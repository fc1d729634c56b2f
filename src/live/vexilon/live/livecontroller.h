#pragma once
// The broadcasting half of the broadcast screen: preview, quality class, live button,
// slot request, live connection, snapshot and the camera / focus / audio switches.
//
//   Idle → (live button) Requested → (own slot notification) Connecting
//        → ("NetConnection.Connect.Success") Published → (snapshot uploaded) Broadcasting
//   and back to Idle through stopLive.
//
// The QML only binds to the properties and calls the actions.

#include <QImage>
#include <QObject>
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
    Q_PROPERTY(bool titleBusy READ titleBusy NOTIFY stateChanged)
    Q_PROPERTY(bool previewBusy READ previewBusy NOTIFY previewBusyChanged)
    Q_PROPERTY(bool camSwitchVisible READ camSwitchVisible NOTIFY camSwitchVisibleChanged)
    Q_PROPERTY(QString audioPicture READ audioPicture NOTIFY bSendAudioChanged)
    Q_PROPERTY(bool previewActive READ previewActive NOTIFY previewActiveChanged)
    Q_PROPERTY(bool hasCamera READ hasCamera CONSTANT)
    Q_PROPERTY(QSizeF previewArea READ previewArea WRITE setPreviewArea NOTIFY previewAreaChanged)
    Q_PROPERTY(QString liveApp READ liveApp WRITE setLiveApp NOTIFY addressesChanged)
    Q_PROPERTY(QString uploadUrl READ uploadUrl WRITE setUploadUrl NOTIFY addressesChanged)

public:
    enum class State { Idle, Requested, Connecting, Published, Broadcasting };
    Q_ENUM(State)

    static constexpr quint32 kVideoSlot = 1;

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
    bool bLive() const { return bLive_; }
    double liveLayout() const { return liveLayout_; }
    quint32 qualityRank() const { return qualityRank_; }
    QString qualityClass() const { return qualityClass_; }
    quint32 camName() const { return camName_; }
    quint32 camWidth() const { return camWidth_; }
    quint32 camHeight() const { return camHeight_; }
    int frameRate() const;
    QString snapPath() const { return snapPath_; }
    bool bSendAudio() const { return bSendAudio_; }
    QString liveButtonPicture() const { return liveButtonStop_ ? QStringLiteral("btFuncLiveStop") : QStringLiteral("btFuncLiveStart"); }
    bool liveStatusVisible() const { return liveStatusVisible_; }
    bool titleBusy() const { return titleBusy_; }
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
    // The user stopped a broadcast: the recording title panel is wanted.
    void videoTitleRequested();

private:
    void setState(State s);
    void setPreviewBusy(bool on);
    void setupCamera(int frameRate);
    void takeCamera(bool forceNew);
    void releaseCameraIfUnused();
    void onFrame(const QImage& image, qint64 captureNs);
    void publish();
    void recoedpathmsg(const QString& path);
    void onUploadComplete();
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
    bool bLive_ = false;
    bool bSendAudio_ = true;
    double liveLayout_ = 1;
    QString liveApp_;
    QString uploadUrl_;

    bool liveButtonStop_ = false;
    bool liveStatusVisible_ = true;
    bool titleBusy_ = false;
    bool previewBusy_ = false;
    bool camSwitchVisible_ = true;
    bool camSwitchGone_ = false;

    bool previewActive_ = false;
    QSizeF previewArea_{640, 700};
    QImage previewFrame_;

    std::unique_ptr<media::VideoSource> camera_;
    std::unique_ptr<media::AudioSource> microphone_;
    std::unique_ptr<LiveLink> link_;
    bool linkFailed_ = false;
    std::unique_ptr<media::MediaEncoder> encoder_;
    bool cameraOnStream_ = false;
    bool micOnStream_ = false;
};

}  // namespace vexilon::live
