#include <vexilon/settings/faceplancontrol.h>

#include <vexilon/core/panelevent.h>
#include <vexilon/core/userinfo.h>
#include <vexilon/media/capturesettings.h>
#include <vexilon/media/preview.h>
#include <vexilon/media/sources.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

#include <QPainter>

namespace vexilon::settings {

using session::ChatClass;

FacePlanControl::FacePlanControl(QObject* parent) : PanelControl(core::PanelEvent::PANEL_COVER, parent) {}

FacePlanControl::~FacePlanControl() { leave(); }

void FacePlanControl::setState(State state, const QString& status)
{
    state_ = state;
    status_ = status;
    emit stateChanged();
}

void FacePlanControl::setCam(quint32 index)
{
    camName_ = index;
    emit camNameChanged();
}

void FacePlanControl::startPreview()
{
    if (camera_)
        return;
    camera_ = media::MediaDevices::createCamera(int(camName_));
    if (!camera_)
        return;  // no camera: the preview area stays dark and a take gives a dark still
    // The capture mode of the class in force, as the broadcast screen runs the camera.
    if (const auto s = media::captureSettingsForClass(ChatClass::getInstance()->getLiveQuality()))
        camera_->setCaptureMode(s->size, s->frameRate);
    connect(camera_.get(), &media::VideoSource::frameCaptured, this, [this](const QImage& image, qint64) {
        frame_ = image;
        if (state_ == State::Live)
            emit frameChanged();
    });
    camera_->start();
    emit previewChanged();
}

void FacePlanControl::snap(QSizeF previewArea)
{
    if (state_ == State::Uploading)
        return;
    if (state_ == State::Live) {
        // Drawn as the preview shows it, at the preview area's size (black without a frame).
        still_ = media::renderPreview(frame_, previewArea.toSize().expandedTo(QSize(1, 1)));
        uploadAllowed_ = true;
        setState(State::Still, status_);
    } else {
        still_ = QImage();
        uploadAllowed_ = false;
        setState(State::Live, NORMAL_TEXT);
        emit frameChanged();
    }
}

void FacePlanControl::upload()
{
    if (!publicEnabled())
        return;
    setState(State::Uploading, UPLOAD_TEXT);
    webapi::WebRequest::uploadCover(ChatClass::getInstance()->getMyInfo()->userid(), media::encodeJpeg(still_), this,
                                    [this](const webapi::WebReply& reply) { uploadHandle(reply); });
}

void FacePlanControl::uploadHandle(const webapi::WebReply& reply)
{
    // The transfer time-out ends an upload that hangs; a failure, and an answer that names no
    // stored picture ("null"), leave the still ready for another try.
    const QString name = reply.outcome == webapi::Outcome::Lost ? QString() : reply.coverName();
    if (name.isEmpty()) {
        uploadAllowed_ = true;
        setState(State::Still, FAIL_TEXT);
        return;
    }
    ChatClass::getInstance()->setCover(name);
    uploadAllowed_ = false;  // a further upload needs a retake and a new take
    setState(State::Still, COMPLETE_TEXT);
}

void FacePlanControl::leave()
{
    if (camera_) {
        camera_->stop();
        camera_.reset();
        emit previewChanged();
    }
    still_ = QImage();
}

CoverPreview::CoverPreview(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void CoverPreview::setControl(FacePlanControl* control)
{
    if (control_ == control)
        return;
    if (control_)
        disconnect(control_, nullptr, this, nullptr);
    control_ = control;
    if (control_) {
        connect(control_, &FacePlanControl::frameChanged, this, [this] { update(); });
        connect(control_, &FacePlanControl::stateChanged, this, [this] { update(); });
    }
    emit controlChanged();
    update();
}

void CoverPreview::paint(QPainter* painter)
{
    if (!control_)
        return;
    const QSize area = size().toSize();
    const QImage picture = control_->state() == FacePlanControl::State::Live
                               ? media::renderPreview(control_->frame(), area)
                               : control_->still();
    if (!picture.isNull())
        painter->drawImage(QRectF(QPointF(0, 0), size()), picture);
}

}  // namespace vexilon::settings
