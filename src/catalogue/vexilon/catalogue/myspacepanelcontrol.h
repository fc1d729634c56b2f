#pragma once
// My video space: the signed-in user's stored videos, ten per page, each row with its state
// button (public/hidden) and delete button. A row's requests belong to the row: several may
// be outstanding, each reply is handled by the action of its own request, and a row that
// goes (deleted, or the panel closed) takes its outstanding requests with it.

#include <vexilon/catalogue/listedvideo.h>
#include <vexilon/catalogue/pagedlistcontrol.h>
#include <vexilon/core/videodeleteevent.h>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace vexilon::catalogue {

class MyVideoRow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("rows are made by my video space")
    Q_PROPERTY(vexilon::catalogue::MyLiveInfo* info READ info CONSTANT)
    Q_PROPERTY(QString publicLabel READ publicLabel NOTIFY publicLabelChanged)
    Q_PROPERTY(bool rowEnabled READ rowEnabled NOTIFY rowEnabledChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingChanged)

public:
    explicit MyVideoRow(MyLiveInfo* info, QObject* parent = nullptr);

    MyLiveInfo* info() const { return info_; }
    QString publicLabel() const { return label_; }
    bool rowEnabled() const { return enabled_; }
    // The actions of the requests still outstanding, in the order they were sent.
    QList<quint32> pendingActions() const { return pending_; }
    int pendingCount() const { return static_cast<int>(pending_.size()); }

    // The cover picture: play the video.
    Q_INVOKABLE void coverPressed();
    // The state button: hide a public video, make a hidden one public. The row stays usable.
    Q_INVOKABLE void statePressed();
    // The delete button: the row is disabled at once, then the delete is sent.
    Q_INVOKABLE void deletePressed();

signals:
    void publicLabelChanged();
    void rowEnabledChanged();
    void pendingChanged();

private:
    void send(quint32 action);
    void finished(quint32 action, bool success);
    void setLabel(const QString& label);
    void setEnabled(bool on);

    MyLiveInfo* info_;
    QString label_;
    bool enabled_ = true;
    QList<quint32> pending_;
};

class MySpacePanelControl : public PagedListControl {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit MySpacePanelControl(QObject* parent = nullptr);
    ~MySpacePanelControl() override;

    // The number of stored videos, as the square's own row counted them. It stays while the
    // panel is open, deletes included.
    Q_INVOKABLE void setNum(double count);
    // Page 1, and deletes are followed from now on.
    void load() override;
    void release() override;

    QJsonObject pageCommand(quint32 page) const override;

protected:
    std::vector<QObject*> takePage(const QJsonObject& reply) override;
    std::optional<double> total() const override { return count_; }

private:
    void videoDeleteHandler(const core::VideoDeleteEvent& event);

    double count_ = 0;
};

}  // namespace vexilon::catalogue
