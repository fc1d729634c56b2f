/*
 * Shows the user's own videos page by page and lets each be played, published, hidden or deleted.
 * The panel turns a history reply into MyVideoRow objects, and each row sends its own command to
 * the web service and changes only after a successful reply. A deletion travels from the row
 * through VideoDeleteEvent to the panel, which is subscribed from load() to release() and removes
 * the matching row.
 */
#include <vexilon/catalogue/myspacepanelcontrol.h>

#include <vexilon/catalogue/paging.h>
#include <vexilon/core/playhistoryevent.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

namespace vexilon::catalogue {

using core::PlayHistoryEvent;
using core::VideoDeleteEvent;
using webapi::Outcome;
using webapi::WebReply;
using webapi::WebRequest;

// ---- A row ----------------------------------------------------------------------------

MyVideoRow::MyVideoRow(MyLiveInfo* info, QObject* parent)
    : QObject(parent), info_(info), label_(catalogue::publicLabel(info->videoPublic() != 0)) {
    // The row becomes the record's parent, so the record is destroyed with it.
    info_->setParent(this);
}

void MyVideoRow::coverPressed() {
    PlayHistoryEvent::playHistoryDispatcher().send(PlayHistoryEvent(info_->videoUrl()));
}

// The label is the row's record of its state: while it reads as public, the press asks to hide the
// video, otherwise to publish it.
void MyVideoRow::statePressed() { send(stateAction(label_)); }

void MyVideoRow::deletePressed() {
    setEnabled(false);
    send(ACTION_DELETE);
}

// Each request adds its action to pending_ before it goes out, and finished() takes it off again
// whatever the outcome.
void MyVideoRow::send(quint32 action) {
    auto* session = session::ChatClass::getInstance();
    const core::UserInfo* me = session->getMyInfo();
    const QJsonObject command{{QStringLiteral("Tag"), QStringLiteral("UpdateHistoryVideo")},
                              {QStringLiteral("uin"), QString::number(me->userid())},
                              {QStringLiteral("videoid"), static_cast<qint64>(info_->videoID())},
                              {QStringLiteral("Sessionkey"), me->session()},
                              {QStringLiteral("action"), static_cast<qint64>(action)}};
    pending_.append(action);
    emit pendingChanged();
    WebRequest::send(session->getJsonUrl(), command, this, [this, action](const WebReply& r) {
        finished(action, r.outcome == Outcome::Success);
    });
}

void MyVideoRow::finished(quint32 action, bool success) {
    // Removes one entry only, so the same action sent twice stays pending until the second reply.
    pending_.removeOne(action);
    emit pendingChanged();
    if (!success) return;
    if (action == ACTION_DELETE) {
        // The row doesn't remove itself; the panel's videoDeleteHandler() finds it by video ID.
        // RowModel::removeAt() defers the deletion, so this object still exists while the method
        // returns.
        VideoDeleteEvent::videoDeleteDispatcher().send(VideoDeleteEvent(info_->videoID()));
        return;
    }
    setLabel(labelAfter(action));
    setEnabled(true);
}

void MyVideoRow::setLabel(const QString& label) {
    if (label == label_) return;
    label_ = label;
    emit publicLabelChanged();
}

void MyVideoRow::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    emit rowEnabledChanged();
}

// ---- The panel ------------------------------------------------------------------------

MySpacePanelControl::MySpacePanelControl(QObject* parent) : PagedListControl(parent) {}

// Repeats the unsubscribing of release(), so that a panel destroyed without it leaves no handler
// behind.
MySpacePanelControl::~MySpacePanelControl() {
    VideoDeleteEvent::videoDeleteDispatcher().unsubscribe(this, &MySpacePanelControl::videoDeleteHandler);
}

// The count is handed in because readHistoryPage() takes no total from the replies.
void MySpacePanelControl::setNum(double count) {
    count_ = count;
    emit pageChanged();
}

// The room asked for is the user's own: roomid carries the user ID as text, whereas page goes as a
// number.
QJsonObject MySpacePanelControl::pageCommand(quint32 page) const {
    return {{QStringLiteral("Tag"), QStringLiteral("GetHistoryVideo")},
            {QStringLiteral("roomid"), QString::number(session::ChatClass::getInstance()->getMyInfo()->userid())},
            {QStringLiteral("page"), static_cast<qint64>(page)}};
}

void MySpacePanelControl::load() {
    VideoDeleteEvent::videoDeleteDispatcher().subscribe(this, &MySpacePanelControl::videoDeleteHandler);
    PagedListControl::load();
}

void MySpacePanelControl::release() {
    VideoDeleteEvent::videoDeleteDispatcher().unsubscribe(this, &MySpacePanelControl::videoDeleteHandler);
    PagedListControl::release();
}

std::vector<QObject*> MySpacePanelControl::takePage(const QJsonObject& reply) {
    const QList<webapi::VideoEntry> entries = readHistoryPage(reply);
    std::vector<QObject*> rows;
    rows.reserve(static_cast<std::size_t>(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        // The first argument alternates 0, 1, 0, 1 down the page and starts at 0 again on each
        // page.
        auto* info = new MyLiveInfo(static_cast<quint32>(i % 2), scale());
        info->setVideoUrl(entries[i].path);
        info->setCoverUrl(entries[i].coverUrl());
        info->setVideoID(entries[i].id);
        info->setVideoPublic(entries[i].isPublic);
        // Rows are made without a parent; RowModel::append() takes them over.
        rows.push_back(new MyVideoRow(info));
    }
    return rows;
}

void MySpacePanelControl::videoDeleteHandler(const VideoDeleteEvent& event) {
    RowModel* rows = myList();
    for (int i = 0; i < rows->count(); ++i) {
        // The cast relies on takePage() putting nothing but MyVideoRow objects in the list. An ID
        // that isn't listed changes nothing.
        if (static_cast<MyVideoRow*>(rows->at(i))->info()->videoID() == event._videoID) {
            rows->removeAt(i);
            return;
        }
    }
}

}  // namespace vexilon::catalogue
