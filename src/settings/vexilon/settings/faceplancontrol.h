#pragma once
// The cover panel: the camera preview upright in the preview area, a still picture taken from
// it, and its upload as the room's cover. CoverPreview draws the one or the other.
#include <vexilon/settings/panelcontrol.h>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace vexilon::media {
class VideoSource;
}
namespace vexilon::webapi {
struct WebReply;
}

namespace vexilon::settings {

class FacePlanControl : public PanelControl {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(quint32 _camName READ camName NOTIFY camNameChanged)
    Q_PROPERTY(QString snapLabel READ snapLabel NOTIFY stateChanged)
    Q_PROPERTY(bool snapEnabled READ snapEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool publicEnabled READ publicEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString _upStatus READ status NOTIFY stateChanged)
    Q_PROPERTY(bool previewRunning READ previewRunning NOTIFY previewChanged)
    Q_PROPERTY(QSize stillSize READ stillSize NOTIFY stateChanged)
public:
    enum class State { Live, Still, Uploading };
    Q_ENUM(State)

    static inline const QString NORMAL_TEXT = QStringLiteral("上传您的直播空间封面,建立个性化直播");
    static inline const QString UPLOAD_TEXT = QStringLiteral("上传中....");
    static inline const QString COMPLETE_TEXT = QStringLiteral("上传完成");
    static inline const QString FAIL_TEXT = QStringLiteral("上传失败");

    explicit FacePlanControl(QObject* parent = nullptr);
    ~FacePlanControl() override;

    State state() const { return state_; }
    quint32 camName() const { return camName_; }
    QString snapLabel() const { return state_ == State::Live ? QStringLiteral("截图") : QStringLiteral("重新截图"); }
    bool snapEnabled() const { return state_ != State::Uploading; }
    bool publicEnabled() const { return state_ == State::Still && uploadAllowed_; }
    bool busy() const { return state_ == State::Uploading; }
    QString status() const { return status_; }
    bool previewRunning() const { return camera_ != nullptr; }
    QSize stillSize() const { return still_.size(); }
    QImage frame() const { return frame_; }
    QImage still() const { return still_; }

    // The camera to use (the broadcast screen's), handed over before the panel is shown.
    Q_INVOKABLE void setCam(quint32 index);
    // At the end of the slide-in: the camera, set up as the broadcast screen sets it.
    Q_INVOKABLE void startPreview();
    // The take button: take (a still of the preview area's size) or retake.
    Q_INVOKABLE void snap(QSizeF previewArea);
    // The upload button: the still as JPEG to the upload service.
    Q_INVOKABLE void upload();
    void uploadHandle(const webapi::WebReply& reply);

signals:
    void stateChanged();
    void camNameChanged();
    void previewChanged();
    void frameChanged();

protected:
    void leave() override;

private:
    void setState(State state, const QString& status);
    quint32 camName_ = 0;
    std::unique_ptr<media::VideoSource> camera_;
    QImage frame_;
    QImage still_;
    State state_ = State::Live;
    bool uploadAllowed_ = false;
    QString status_ = NORMAL_TEXT;
};

// The preview area's picture: the live camera upright, or the still picture.
class CoverPreview : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vexilon::settings::FacePlanControl* control READ control WRITE setControl NOTIFY controlChanged)
public:
    explicit CoverPreview(QQuickItem* parent = nullptr);
    FacePlanControl* control() const { return control_; }
    void setControl(FacePlanControl* control);
    void paint(QPainter* painter) override;

signals:
    void controlChanged();

private:
    QPointer<FacePlanControl> control_;
};

}  // namespace vexilon::settings
