/*
 * Runs a live broadcast from camera preview to stream and keeps it going when the connection
 * drops. A start request goes to the room; when the room reports the user's own slot, LiveOrPlay()
 * opens a link, a successful connection leads to publish(), and the record path sent back starts a
 * snapshot upload. Only when that upload succeeds or is given up does goOnAir() attach camera and
 * microphone. A lost link leads through linkLost() and a timer back to openLink(), as long as
 * wantLive_ is set. state_ tells late timer and upload answers whether they still count.
 */
#include <vexilon/live/livecontroller.h>

#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/chatmessage.h>
#include <vexilon/core/roomchatmsgevent.h>
#include <vexilon/core/livevideoinfo.h>
#include <vexilon/core/qualityevent.h>
#include <vexilon/core/setevent.h>
#include <vexilon/core/benchparam.h>
#include <vexilon/live/liveparts_real.h>

#include <vexilon/core/appsettings.h>
#include <vexilon/media/mediaencoder.h>
#include <vexilon/media/preview.h>
#include <vexilon_config.h>

namespace vexilon::live {

using core::ChatActionEvent;

namespace {
// Returns a reference to a static built on first use, so setDefaultAddresses() can replace the
// value in place.
QString& defaultLiveApp()
{
    static QString url = QStringLiteral("rtmp://") + QString::fromUtf8(config::kLiveHost) + QStringLiteral("/MobileLive");
    return url;
}
QString& defaultUploadUrl()
{
    static QString url = QStringLiteral("http://") + QString::fromUtf8(config::kUploadHost) +
                         QStringLiteral("/Mobile/upload_recordsnap.php");
    return url;
}
}  // namespace

// An empty argument leaves that default as it is. Controllers copy the defaults when constructed,
// so a call made later does not reach those that already exist.
void LiveController::setDefaultAddresses(const QString& liveApp, const QString& uploadUrl)
{
    if (!liveApp.isEmpty())
        defaultLiveApp() = liveApp;
    if (!uploadUrl.isEmpty())
        defaultUploadUrl() = uploadUrl;
}

LiveController::LiveController(QObject* parent) : LiveController(applicationParts(), parent) {}

// The caller supplies the room, devices, uploader and link factory, so the controller can run on
// parts other than the application's.
LiveController::LiveController(LiveParts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts))
{
    // An address from the settings wins over the default.
    const core::AppSettings& settings = core::AppSettings::current();
    liveApp_ = settings.liveApp.isEmpty() ? defaultLiveApp() : settings.liveApp;
    uploadUrl_ = settings.uploadUrl.isEmpty() ? defaultUploadUrl() : settings.uploadUrl;
    connect(parts_.uploader.get(), &SnapshotUploader::completed, this, &LiveController::onUploadComplete);
    connect(parts_.uploader.get(), &SnapshotUploader::failed, this, &LiveController::onUploadFailed);
    // Single shot, because linkLost() chooses a new delay for each attempt.
    reconnectTimer_.setSingleShot(true);
    connect(&reconnectTimer_, &QTimer::timeout, this, &LiveController::reconnectNow);
    // The broadcast may end or the picture may be cleared while this timer waits, so both are
    // checked again when it fires.
    uploadRetryTimer_.setSingleShot(true);
    connect(&uploadRetryTimer_, &QTimer::timeout, this, [this] {
        if (bLive() && !uploadJpeg_.isEmpty())
            parts_.uploader->upload(uploadUrlNow_, uploadJpeg_);
    });
    figuresTimer_.setInterval(1000);
    connect(&figuresTimer_, &QTimer::timeout, this, &LiveController::tickFigures);
}

LiveController::~LiveController()
{
    removeListener();
    detachMedia();
    // Disconnecting before close() keeps a status raised by the closing link from starting a
    // reconnect in an object that is being destroyed.
    if (link_) {
        disconnect(link_.get(), nullptr, this, nullptr);
        link_->close();
    }
}

// The listening_ flag makes repeated calls harmless: the handlers are subscribed once until
// removeListener() is called.
void LiveController::addListener()
{
    if (listening_)
        return;
    listening_ = true;
    ChatActionEvent::ChatActionDispatcher().subscribe(this, &LiveController::chatLiveLoginHander);
    core::QualityEvent::qualitySelectDispatcher().subscribe(this, &LiveController::qualityHandle);
    // Quality events sent before the subscription were missed, so the present class is fetched
    // from the room.
    setQualityClass(parts_.room->liveQuality());
    if (qualityRank_ != parts_.room->liveQuality()) {
        qualityRank_ = parts_.room->liveQuality();
        emit qualityRankChanged();
    }
}

void LiveController::removeListener()
{
    if (!listening_)
        return;
    listening_ = false;
    ChatActionEvent::ChatActionDispatcher().unsubscribe(this, &LiveController::chatLiveLoginHander);
    core::QualityEvent::qualitySelectDispatcher().unsubscribe(this, &LiveController::qualityHandle);
}

// ---- properties ---------------------------------------------------------------------

int LiveController::frameRate() const
{
    // With an open camera its own figure counts; otherwise the rate last asked for is given.
    return camera_ ? camera_->frameRate() : captureFrameRate_;
}

bool LiveController::hasCamera() const
{
    return parts_.devices->cameraCount() > 0;
}

// An area without width or height is ignored, so the last usable size remains for snapshotImage().
void LiveController::setPreviewArea(QSizeF area)
{
    if (area == previewArea_ || area.isEmpty())
        return;
    previewArea_ = area;
    emit previewAreaChanged();
}

// Takes effect at the next openLink(); a link that is already open stays on its old address.
void LiveController::setLiveApp(const QString& url)
{
    if (url == liveApp_)
        return;
    liveApp_ = url;
    emit addressesChanged();
}

// Used when the next record path arrives. Retries of a running upload keep the address in
// uploadUrlNow_.
void LiveController::setUploadUrl(const QString& url)
{
    if (url == uploadUrl_)
        return;
    uploadUrl_ = url;
    emit addressesChanged();
}

// Sent along when the link connects. Whatever is not iOS, a desktop included, reports itself as
// Android.
QString LiveController::clientKind() const
{
    return core::BenchParam::isIOS() ? QStringLiteral("IOS") : QStringLiteral("Android");
}

void LiveController::setState(State s)
{
    if (s == state_)
        return;
    // Read before state_ changes, so that the figures are reset only on entering the live states
    // and not on each step between them.
    const bool wasLive = bLive();
    state_ = s;
    if (bLive() && !wasLive) {
        resetFigures();
        figuresTimer_.start();
    } else if (!bLive() && wasLive) {
        figuresTimer_.stop();
    }
    // Adds up the stretches on air. With 60 s before a loss and 30 s after it the total is 90 s;
    // the gap is not counted, provided bLive() stayed true throughout.
    if (state_ == State::Broadcasting)
        onAirClock_.start();
    else if (onAirClock_.isValid()) {
        onAirBeforeMs_ += onAirClock_.elapsed();
        onAirClock_.invalidate();
    }
    emit stateChanged();
    emit liveStatusTextChanged();
}

void LiveController::setPreviewBusy(bool on)
{
    if (on == previewBusy_)
        return;
    previewBusy_ = on;
    emit previewBusyChanged();
}

void LiveController::setQualityClass(quint32 qualityClass)
{
    QString picture;
    switch (qualityClass) {
    case 1: picture = QStringLiteral("qualityLowClass"); break;
    case 2: picture = QStringLiteral("qualityMiddleClass"); break;
    case 3: picture = QStringLiteral("qualityHighClass"); break;
    default: return;  // any other value leaves the badge as it is
    }
    if (picture != qualityClass_) {
        qualityClass_ = picture;
        emit qualityClassChanged();
    }
}

// ---- preview and camera -------------------------------------------------------------

void LiveController::PreviewCam()
{
    // A class without capture settings leaves the former size and rate in force.
    if (const auto s = media::captureSettingsForClass(qualityRank_)) {
        settings_ = *s;
        camWidth_ = static_cast<quint32>(s->size.width());
        camHeight_ = static_cast<quint32>(s->size.height());
        classFrameRate_ = s->frameRate;
    }
    // Set before the camera check, so the preview counts as active even when no camera exists.
    if (!previewActive_) {
        previewActive_ = true;
        emit previewActiveChanged();
    }
    if (!hasCamera())
        return;
    takeCamera(false);
    setupCamera(classFrameRate_);
    // A stream that carries the camera follows a new capture size at once.
    if (cameraOnStream_ && encoder_ && encoder_->settings().size != settings_.size)
        restartEncoder();
}

void LiveController::StopPreviewCam()
{
    if (previewActive_) {
        previewActive_ = false;
        previewFrame_ = QImage();
        emit previewActiveChanged();
        emit previewFrameChanged();
    }
    // A stream that is being published keeps its camera.
    releaseCameraIfUnused();
}

// Keeps an open camera unless forceNew is set. The old source is given up before the new one is
// requested, and createCamera() may yield none, so users of camera_ test it first.
void LiveController::takeCamera(bool forceNew)
{
    if (camera_ && !forceNew)
        return;
    camera_.reset();
    camera_ = parts_.devices->createCamera(static_cast<int>(camName_));
    if (camera_)
        connect(camera_.get(), &media::VideoSource::frameCaptured, this, &LiveController::onFrame);
}

// Does nothing until PreviewCam() has set a capture size. A camera that is already running gets
// the new mode without another start().
void LiveController::setupCamera(int frameRate)
{
    if (!camera_ || camWidth_ == 0 || camHeight_ == 0)
        return;
    captureFrameRate_ = frameRate;
    camera_->setCaptureMode(QSize(static_cast<int>(camWidth_), static_cast<int>(camHeight_)), frameRate);
    if (!camera_->isActive())
        camera_->start();
    emit captureChanged();
}

// Preview and stream share one camera. A caller clears its own flag first, and the camera goes
// only when both flags are off.
void LiveController::releaseCameraIfUnused()
{
    if (!previewActive_ && !cameraOnStream_ && camera_) {
        camera_->stop();
        camera_.reset();
    }
}

// Feeds preview and encoder independently, so either can run without the other. The capture time
// travels with the frame through the encoder to sendVideo().
void LiveController::onFrame(const QImage& image, qint64 captureNs)
{
    if (previewActive_) {
        previewFrame_ = image;
        emit previewFrameChanged();
    }
    if (cameraOnStream_ && encoder_)
        encoder_->pushVideo(image, captureNs);
}

QImage LiveController::snapshotImage() const
{
    return media::renderPreview(previewFrame_, previewArea_.toSize());
}

void LiveController::camSwitchHandle()
{
    // The button is hidden during the switch and shown again only if there was a second camera.
    if (camSwitchVisible_) {
        camSwitchVisible_ = false;
        emit camSwitchVisibleChanged();
    }
    if (camSwitchGone_)
        return;
    if (parts_.devices->cameraCount() > 1) {
        // Alternates between cameras 0 and 1; with three cameras the third is not reached from
        // here.
        camName_ = camName_ == 0 ? 1 : 0;
        emit camNameChanged();
        // The new camera must be forced, since takeCamera(false) would keep the one already open.
        takeCamera(true);
        setupCamera(classFrameRate_);
        // onFrame feeds the stream from the new camera when it carries one; while live
        // without the camera yet (before the snapshot upload), the switch puts it on.
        if (bLive() && link_ && link_->hasStream() && !cameraOnStream_) {
            // With the flag set here, a later attachMedia() does not start the encoder a second
            // time.
            cameraOnStream_ = true;
            startEncoder();
        }
        camSwitchVisible_ = true;
        emit camSwitchVisibleChanged();
    } else {
        camSwitchGone_ = true;
    }
}

// The focus rate stays in captureFrameRate_, and so in streamSettings(), until PreviewCam() or a
// camera switch brings back classFrameRate_.
void LiveController::btFuncFocusHandle()
{
    setupCamera(media::focusFrameRate(qualityRank_));
}

// Muting sets the gain to zero and leaves the microphone running. Without a microphone only the
// flag changes, and applyGain() uses it once media are attached.
void LiveController::btFuncAudioHandle()
{
    bSendAudio_ = !bSendAudio_;
    if (microphone_)
        microphone_->setGain(bSendAudio_ ? 80 : 0);
    emit bSendAudioChanged();
}

// ---- going live ---------------------------------------------------------------------

void LiveController::btFuncLiveHandle()
{
    // Starting only asks the room for the slot; the link is opened later, when videoLiveStatus()
    // hears that it was granted.
    if (!bLive()) {
        setPreviewBusy(true);
        parts_.room->applyLive(parts_.room->ownUserId(), kVideoSlot);
        if (state_ == State::Idle)
            setState(State::Requested);
        if (liveLayout_ != 0) {
            liveLayout_ = 0;
            emit liveLayoutChanged();
        }
    } else {
        stopLive();
        emit videoTitleRequested();
        core::SetEvent::setDispatcher().send(core::SetEvent(core::SetEvent::SET_VIDEOTITLE));
        if (liveLayout_ != 1) {
            liveLayout_ = 1;
            emit liveLayoutChanged();
        }
    }
}

void LiveController::chatLiveLoginHander(const ChatActionEvent& event)
{
    if (event._actionkind == ChatActionEvent::ACTION_VIDEOLIVESTATUS)
        videoLiveStatus(event._actionsubKind, event._actionObject.data());
    else if (event._actionkind == ChatActionEvent::ACTION_LIVELOGIN &&
             event._actionsubKind == ChatActionEvent::LIVELOGIN_REJOINED)
        onRoomRejoined();
}

// Only the class and its badge change here. The capture follows when PreviewCam() next reads
// qualityRank_.
void LiveController::qualityHandle(const core::QualityEvent& event)
{
    if (qualityRank_ != event._quality) {
        qualityRank_ = event._quality;
        emit qualityRankChanged();
    }
    setQualityClass(event._quality);
}

void LiveController::videoLiveStatus(quint32 subKind, core::Record* object)
{
    if (subKind != ChatActionEvent::VIDEOSTATUS_LIVEVIDEO)
        return;  // refusals and freed slots change no broadcast state
    // The cast gives null for a missing object or another record type, and the event is then
    // ignored.
    if (auto* info = qobject_cast<core::LiveVideoInfo*>(object))
        LiveOrPlay(info->userID());
}

void LiveController::LiveOrPlay(quint32 userId)
{
    if (userId != parts_.room->ownUserId() || !hasCamera())
        return;
    // Must be set before reconnectNow(), which returns at once without it.
    wantLive_ = true;
    if (state_ == State::Reconnecting) {
        // The room has (again) granted the slot: try at once instead of waiting.
        reconnectNow();
        return;
    }
    // The room may report the own slot again (a resynchronisation); a connection that is
    // up or still connecting is kept.
    if (link_)
        return;
    // The link is created before the state changes, so that resetFigures() can take its counters
    // as the starting point.
    openLink();
    setState(State::Connecting);
}

void LiveController::openLink()
{
    // The microphone is prepared here but started in attachMedia(). One left from an attempt that
    // never got a stream is used again.
    if (!microphone_) {
        microphone_ = parts_.devices->createMicrophone();
        if (microphone_) {
            microphone_->setGain(80);
            microphone_->setEchoSuppression(true);
            microphone_->setSilenceLevel(0, 5);
        }
    }
    link_ = parts_.linkFactory();
    // Connected before connectTo(), so that not even an immediate status is missed.
    connect(link_.get(), &LiveLink::netStatus, this, &LiveController::onLinkStatus);
    connect(link_.get(), &LiveLink::recordPath, this, &LiveController::recoedpathmsg);
    link_->connectTo(liveApp_, true, clientKind());
}

// Ends what the connection carried and gives it up without hearing from it again.
void LiveController::dropLink()
{
    // The pending picture belongs to the record path of this connection; the next one reports its
    // own.
    uploadRetryTimer_.stop();
    uploadJpeg_.clear();
    if (!link_)
        return;
    // The counters go away with the link, so they are added to the totals first. The delay is a
    // peak, so the larger value is kept instead of a sum.
    const LinkStats s = link_->stats();
    earlierLinks_.bytesSent += s.bytesSent;
    earlierLinks_.videoFramesSent += s.videoFramesSent;
    earlierLinks_.audioFramesSent += s.audioFramesSent;
    earlierLinks_.videoFramesDropped += s.videoFramesDropped;
    earlierLinks_.maxDelayMs = std::max(earlierLinks_.maxDelayMs, s.maxDelayMs);
    lastStats_ = {};
    // Without this, a status raised while closing could enter linkLost() again in the middle of
    // the teardown.
    disconnect(link_.get(), nullptr, this, nullptr);
    if (link_->hasStream()) {
        detachMedia();
        link_->closeStream();
    }
    link_->close();
    link_.reset();
}

void LiveController::onLinkStatus(const QString& code)
{
    if (code == QLatin1String("NetConnection.Connect.Success")) {
        // A repeated success status must not publish a second time on the same link.
        if (!link_->hasStream())
            publish();
        return;
    }
    // Failed, refused or closed connection, or a refused publish.
    if (wantLive_)
        linkLost();
}

void LiveController::linkLost()
{
    dropLink();
    // One notice per outage: further failed attempts stay silent until goOnAir() or stopLive()
    // clears the flag.
    if (!hadFailure_) {
        hadFailure_ = true;
        notice(kLiveLostNotice);
    }
    setState(State::Reconnecting);
    reconnectTimer_.start(reconnectDelayMs(reconnectAttempts_));
    // When an attempt fails the state is already Reconnecting and setState() emits nothing, so the
    // text is announced here.
    emit liveStatusTextChanged();
}

// Reached from the timer or from a newly granted slot. Stopping the timer prevents a second
// attempt right after an early one, and dropLink() abandons an attempt still under way.
void LiveController::reconnectNow()
{
    reconnectTimer_.stop();
    if (!wantLive_ || state_ != State::Reconnecting)
        return;
    dropLink();
    ++reconnectAttempts_;
    openLink();
    emit liveStatusTextChanged();
}

void LiveController::onRoomRejoined()
{
    // The room forgot the slot with the old connection: a broadcast in progress asks again.
    if (wantLive_)
        parts_.room->applyLive(parts_.room->ownUserId(), kVideoSlot);
}

void LiveController::setReconnectDelays(int firstMs, int maxMs)
{
    // The first delay is at least 1, since doubling zero would never grow, and the maximum is
    // never below the first: (0, 0) gives 1 and 1.
    firstDelayMs_ = std::max(1, firstMs);
    maxDelayMs_ = std::max(firstDelayMs_, maxMs);
}

int LiveController::reconnectDelayMs(int n) const
{
    // Doubles the first delay n times up to the maximum. With 1000 and 5000, n = 0, 1, 2, 3 gives
    // 1000, 2000, 4000, 5000. The loop stops at the maximum, so a large n cannot overflow.
    qint64 d = firstDelayMs_;
    for (int i = 0; i < n && d < maxDelayMs_; ++i)
        d *= 2;
    return static_cast<int>(std::min<qint64>(d, maxDelayMs_));
}

void LiveController::publish()
{
    // The stream is named after the user's own number. Leaving Reconnecting here is what lets
    // onUploadComplete() go on air.
    link_->publish(QString::number(parts_.room->ownUserId()), QStringLiteral("live"));
    setState(State::Published);
}

void LiveController::recoedpathmsg(const QString& path)
{
    snapPath_ = path;
    emit snapPathChanged();
    uploadFailures_ = 0;
    uploadRetryTimer_.stop();
    // Address and picture are kept so that each retry sends the same snapshot to the same place.
    uploadUrlNow_ = snapshotUploadUrl(uploadUrl_, path);
    uploadJpeg_ = media::encodeJpeg(snapshotImage());
    parts_.uploader->upload(uploadUrlNow_, uploadJpeg_);
}

QUrl LiveController::snapshotUploadUrl(const QString& uploadUrl, const QString& path)
{
    // The path goes in as it came; only characters that would end or split the query
    // value (or are not allowed in a URL) are escaped, so the server reads back the path.
    const QByteArray value = QUrl::toPercentEncoding(path, "/:._-~");
    // For example, the path "a b/c&d.flv" becomes "?parameter=a%20b/c%26d.flv".
    return QUrl(uploadUrl + QStringLiteral("?parameter=") + QString::fromLatin1(value), QUrl::StrictMode);
}

void LiveController::onUploadComplete()
{
    uploadJpeg_.clear();
    uploadRetryTimer_.stop();
    // An answer that arrives after a stop or during a reconnect belongs to a connection already
    // given up.
    if (!bLive() || state_ == State::Reconnecting)
        return;
    goOnAir();
}

void LiveController::onUploadFailed()
{
    if (!bLive() || state_ == State::Reconnecting || uploadJpeg_.isEmpty())
        return;
    // With a limit of 3, the first and second failures wait for reconnectDelayMs(0) and
    // reconnectDelayMs(1), and the third goes on air without the cover.
    if (++uploadFailures_ < kUploadAttempts) {
        uploadRetryTimer_.start(reconnectDelayMs(uploadFailures_ - 1));
        return;
    }
    // The broadcast matters more than its cover.
    uploadJpeg_.clear();
    notice(kSnapshotFailedNotice);
    goOnAir();
}

void LiveController::goOnAir()
{
    attachMedia();
    setPreviewBusy(false);
    setState(State::Broadcasting);
    // Reset only here and not on connecting, so a link that connects but fails before going on air
    // still lengthens the next delay.
    reconnectAttempts_ = 0;
    if (hadFailure_) {
        hadFailure_ = false;
        notice(kLiveResumedNotice);
    }
}

void LiveController::notice(const QString& text)
{
    auto msg = core::makeRecord<core::ChatMessage>();
    msg->setMsg(text);
    msg->setTime(QDateTime::currentDateTime());
    core::RoomChatMsgEvent::RoomChatMsgDispatcher().send(
        core::RoomChatMsgEvent(core::RoomChatMsgEvent::ROOM_CHAT_NOTICE, msg));
}

// ---- figures ------------------------------------------------------------------------

void LiveController::resetFigures()
{
    earlierLinks_ = {};
    lastStats_ = link_ ? link_->stats() : LinkStats{};
    onAirBeforeMs_ = 0;
    onAirClock_.invalidate();
    elapsedS_ = 0;
    sentKbps_ = 0;
    sentFps_ = 0;
    figuresClock_.start();
    // The encoder is kept between broadcasts, so its drop count so far is noted and
    // droppedFrames() subtracts it.
    if (encoder_)
        encoderDroppedBefore_ = encoder_->videoFramesDropped();
    emit liveFiguresChanged();
}

void LiveController::tickFigures()
{
    const LinkStats now = link_ ? link_->stats() : LinkStats{};
    // The measured time is used because timer ticks are not exact; the minimum of 1 ms prevents a
    // division by zero.
    const double seconds = std::max<qint64>(1, figuresClock_.restart()) / 1000.0;
    // A count below the last one means a new link, and the unsigned difference would wrap. The new
    // count is then taken whole: last 5000, now 1200 gives 1200.
    const quint64 bytes = now.bytesSent >= lastStats_.bytesSent ? now.bytesSent - lastStats_.bytesSent : now.bytesSent;
    const quint64 frames = now.videoFramesSent >= lastStats_.videoFramesSent ? now.videoFramesSent - lastStats_.videoFramesSent
                                                                              : now.videoFramesSent;
    lastStats_ = now;
    // 100100 bytes in one second are 800.8 kbps, and adding 0.5 before the cast rounds that to
    // 801.
    sentKbps_ = static_cast<int>(bytes * 8 / 1000.0 / seconds + 0.5);
    sentFps_ = frames / seconds;
    elapsedS_ = static_cast<int>((onAirBeforeMs_ + (onAirClock_.isValid() ? onAirClock_.elapsed() : 0)) / 1000);
    emit liveFiguresChanged();
    emit liveStatusTextChanged();
}

quint64 LiveController::droppedFrames() const
{
    // Adds frames dropped by earlier links, by the present link and by the encoder since the
    // figures were reset.
    const quint64 queue = earlierLinks_.videoFramesDropped + (link_ ? link_->stats().videoFramesDropped : 0);
    const quint64 encoder = encoder_ ? encoder_->videoFramesDropped() - encoderDroppedBefore_ : 0;
    return queue + encoder;
}

quint64 LiveController::maxSendDelayMs() const
{
    return std::max(earlierLinks_.maxDelayMs, link_ ? link_->stats().maxDelayMs : 0);
}

QString LiveController::liveFiguresText() const
{
    if (!bLive())
        return {};
    return QStringLiteral("%1 kbps · %2 帧/秒 · 丢帧 %3")
        .arg(sentKbps_)
        .arg(sentFps_, 0, 'f', 1)
        .arg(droppedFrames());
}

QString LiveController::liveStatusText() const
{
    switch (state_) {
    case State::Idle: return {};
    case State::Requested: return QStringLiteral("正在申请直播…");
    case State::Connecting: return QStringLiteral("正在连接直播服务器…");
    case State::Published: return QStringLiteral("准备直播…");
    case State::Reconnecting: return QStringLiteral("直播中断,正在重新连接…");
    case State::Broadcasting: {
        // 3725 s is shown as 01:02:05: 3725 / 3600 = 1, 62 % 60 = 2, 3725 % 60 = 5.
        const int s = elapsedS_;
        return QStringLiteral("直播中 %1:%2:%3")
            .arg(s / 3600, 2, 10, QLatin1Char('0'))
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    }
    return {};
}

// ---- media on the stream ------------------------------------------------------------

media::CaptureSettings LiveController::streamSettings() const
{
    // Starts from the class settings, then takes the size and rate last asked of the camera, so a
    // focus rate reaches the encoder too.
    media::CaptureSettings s = settings_;
    s.size = QSize(static_cast<int>(camWidth_), static_cast<int>(camHeight_));
    s.frameRate = captureFrameRate_ > 0 ? captureFrameRate_ : s.frameRate;
    return s;
}

// Needs an existing encoder, which PreviewCam() checks. The metadata goes out first, so it
// announces the new size ahead of the frames that have it.
void LiveController::restartEncoder()
{
    const media::CaptureSettings s = streamSettings();
    if (link_ && link_->hasStream())
        link_->sendMetaData(media::MediaEncoder::metaData(s, microphone_ != nullptr));
    encoder_->reconfigure(s);
}

void LiveController::startEncoder()
{
    if (!encoder_) {
        // Created and connected once. The handlers look at link_ for every tag, so they follow a
        // reconnect to the new link and drop tags while there is no stream.
        encoder_ = std::make_unique<media::MediaEncoder>();
        connect(encoder_.get(), &media::MediaEncoder::videoTag, this,
                [this](quint32 ts, const QByteArray& body, bool key, qint64 captureNs) {
                    if (link_ && link_->hasStream())
                        link_->sendVideo(ts, body, key, captureNs);
                });
        connect(encoder_.get(), &media::MediaEncoder::audioTag, this, [this](quint32 ts, const QByteArray& body) {
            if (link_ && link_->hasStream())
                link_->sendAudio(ts, body, -1);
        });
        encoderDroppedBefore_ = 0;
    }
    const media::CaptureSettings s = streamSettings();
    const bool audio = microphone_ != nullptr;
    if (link_ && link_->hasStream())
        link_->sendMetaData(media::MediaEncoder::metaData(s, audio));
    encoder_->start(s, audio);
}

void LiveController::attachMedia()
{
    if (!link_ || !link_->hasStream())
        return;
    if (!camera_ && hasCamera()) {
        // The live tab was left: the stream still gets the camera, without a preview.
        takeCamera(false);
        setupCamera(classFrameRate_);
    }
    if (camera_ && !cameraOnStream_) {
        cameraOnStream_ = true;
        startEncoder();
    }
    // The flag keeps the handler from being connected twice, which would send each block of sound
    // twice.
    if (microphone_ && !micOnStream_) {
        micOnStream_ = true;
        connect(microphone_.get(), &media::AudioSource::pcmCaptured, this, [this](const QByteArray& pcm, qint64 ns) {
            if (micOnStream_ && encoder_)
                encoder_->pushAudio(pcm, ns);
        });
        microphone_->start();
    }
    // openLink() sets the gain regardless of muting, so the user's choice is restored here.
    applyGain();
}

void LiveController::applyGain()
{
    if (microphone_)
        microphone_->setGain(bSendAudio_ ? 80 : 0);
}

void LiveController::detachMedia()
{
    if (encoder_)
        encoder_->stop();
    // Must be cleared before releaseCameraIfUnused(), which would otherwise keep the camera.
    cameraOnStream_ = false;
    // Giving up the microphone also ends its connection to the handler; the next openLink()
    // creates a new one.
    if (microphone_) {
        microphone_->stop();
        microphone_.reset();
    }
    micOnStream_ = false;
    releaseCameraIfUnused();
}

void LiveController::stopLive()
{
    // The user's stop ends every attempt.
    wantLive_ = false;
    hadFailure_ = false;
    reconnectTimer_.stop();
    reconnectAttempts_ = 0;
    setState(State::Idle);
    parts_.room->stopLive(parts_.room->ownUserId(), kVideoSlot);
    dropLink();
    // dropLink() detaches media only when the link had a stream, so this releases a microphone
    // prepared for a link that never got that far.
    detachMedia();
}

}  // namespace vexilon::live
