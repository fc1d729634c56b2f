#pragma once
// The video square behind the " 我的" tab: the rankings, the channels and the user's own
// row, each filled from its own web API request; a tapped row becomes a SquareEvent for
// the broadcast screen, and deletes made in my video space lower the own row's count.

#include <vexilon/core/videodeleteevent.h>

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vexilon::catalogue {

class SquarePanelControl : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList ranklist READ ranklist NOTIFY ranklistChanged)
    Q_PROPERTY(QVariantList channellist READ channellist NOTIFY channellistChanged)
    Q_PROPERTY(QVariantList mylist READ mylist NOTIFY mylistChanged)
    Q_PROPERTY(bool rankLoading READ rankLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool channelLoading READ channelLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool myLoading READ myLoading NOTIFY loadingChanged)

public:
    explicit SquarePanelControl(QObject* parent = nullptr);
    ~SquarePanelControl() override;

    QVariantList ranklist() const { return ranklist_; }
    QVariantList channellist() const { return channellist_; }
    QVariantList mylist() const { return mylist_; }
    bool rankLoading() const { return rankLoading_; }
    bool channelLoading() const { return channelLoading_; }
    bool myLoading() const { return myLoading_; }

    // The entry animation has ended: empty the lists, send the three requests together and
    // follow deletes.
    Q_INVOKABLE void load();
    // A tapped row of each list.
    Q_INVOKABLE void chooseRank(int index);
    Q_INVOKABLE void chooseChannel(int index);
    Q_INVOKABLE void chooseMine(int index);
    // The exit: empty the lists, stop following deletes; outstanding replies go unheard.
    Q_INVOKABLE void release();

signals:
    void ranklistChanged();
    void channellistChanged();
    void mylistChanged();
    void loadingChanged();

private:
    void videoDeleteHandler(const core::VideoDeleteEvent& event);

    QVariantList ranklist_;
    QVariantList channellist_;
    QVariantList mylist_;
    bool rankLoading_ = false;
    bool channelLoading_ = false;
    bool myLoading_ = false;
    QObject* requests_ = nullptr;  // owner of the outstanding requests
};

}  // namespace vexilon::catalogue
