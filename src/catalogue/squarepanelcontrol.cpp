/*
 * Fills the three lists of the video square from web API requests and turns a chosen row into a
 * SquareEvent. load() first runs release(), then sends three independent requests whose replies
 * may arrive in any order, each with its own loading flag and list. The requests share the owner
 * object requests_, and deleting it is how release() drops them together. While loaded, the object
 * also listens for video deletes and adjusts its own row without asking the server again.
 */
#include <vexilon/catalogue/squarepanelcontrol.h>

#include <vexilon/catalogue/paging.h>
#include <vexilon/core/squareevent.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

namespace vexilon::catalogue {

using core::SquareEvent;
using core::VideoDeleteEvent;
using webapi::Outcome;
using webapi::WebReply;
using webapi::WebRequest;

SquarePanelControl::SquarePanelControl(QObject* parent) : QObject(parent) {}

SquarePanelControl::~SquarePanelControl() { release(); }

void SquarePanelControl::load() {
    // Clears an earlier load first, so that calling load() twice leaves one delete subscription
    // and one set of requests.
    release();
    auto* session = session::ChatClass::getInstance();
    requests_ = new QObject(this);
    // Set before the first send, so a reply can only ever lower its flag, never have it raised
    // again behind it.
    rankLoading_ = channelLoading_ = myLoading_ = true;
    emit loadingChanged();

    WebRequest::send(session->getJsonUrl(), {{QStringLiteral("Tag"), QStringLiteral("RecordRankInfo")}},
                     requests_, [this](const WebReply& r) {
                         // Lowered before the outcome is checked: a failed request also ends its
                         // loading state and leaves its list empty.
                         rankLoading_ = false;
                         emit loadingChanged();
                         if (r.outcome != Outcome::Success) return;
                         ranklist_ = readSquareRows(r.object(), QLatin1StringView("Rank_order"),
                                                    QLatin1StringView("rank_order"), QLatin1StringView("id"));
                         emit ranklistChanged();
                     });
    WebRequest::send(session->getJsonUrl(), {{QStringLiteral("Tag"), QStringLiteral("ChannelInfo")}},
                     requests_, [this](const WebReply& r) {
                         channelLoading_ = false;
                         emit loadingChanged();
                         if (r.outcome != Outcome::Success) return;
                         channellist_ = readSquareRows(r.object(), QLatin1StringView("ChannelInfo"),
                                                       QLatin1StringView("name"), QLatin1StringView("auto_id"));
                         emit channellistChanged();
                     });
    const QString uin = QString::number(session->getMyInfo()->userid());
    WebRequest::send(session->getJsonUrl(),
                     {{QStringLiteral("Tag"), QStringLiteral("BlogInfo")}, {QStringLiteral("uin"), uin}},
                     requests_, [this](const WebReply& r) {
                         myLoading_ = false;
                         emit loadingChanged();
                         if (r.outcome != Outcome::Success) return;
                         const QJsonObject result = r.member(QLatin1StringView("Result")).toObject();
                         // The list holds exactly one row; with a video_num of 12 its label is
                         // "12/1000" and its num 12.
                         mylist_ = {ownVideosRow(webapi::readNumber(result.value(QLatin1String("video_num"))))};
                         emit mylistChanged();
                     });
    VideoDeleteEvent::videoDeleteDispatcher().subscribe(this, &SquarePanelControl::videoDeleteHandler);
}

void SquarePanelControl::chooseRank(int index) {
    if (index < 0 || index >= ranklist_.size()) return;
    SquareEvent::setDispatcher().send(SquareEvent(SquareEvent::RANK_INFO, 0, ranklist_.at(index)));
}

void SquarePanelControl::chooseChannel(int index) {
    if (index < 0 || index >= channellist_.size()) return;
    SquareEvent::setDispatcher().send(SquareEvent(SquareEvent::CHANNEL_INFO, 0, channellist_.at(index)));
}

void SquarePanelControl::chooseMine(int index) {
    // Before the count has arrived mylist_ is empty, so index 0 is rejected too.
    if (index < 0 || index >= mylist_.size()) return;
    const double num = mylist_.at(index).toMap().value(QStringLiteral("num")).toDouble();
    // Unlike the other two events, this one carries the current count and no row.
    SquareEvent::setDispatcher().send(SquareEvent(SquareEvent::MY_INFO, static_cast<quint32>(num)));
}

void SquarePanelControl::videoDeleteHandler(const VideoDeleteEvent&) {
    // A delete can be announced before the count has arrived; there is no row to lower then.
    if (mylist_.isEmpty()) return;
    mylist_[0] = ownVideosRowAfterDelete(mylist_.at(0).toMap());
    emit mylistChanged();
}

void SquarePanelControl::release() {
    VideoDeleteEvent::videoDeleteDispatcher().unsubscribe(this, &SquarePanelControl::videoDeleteHandler);
    // Deletes the owner at once rather than later, so no reply can refill the lists cleared below.
    delete requests_;
    requests_ = nullptr;
    // Taken before clearing, so releasing an already empty panel emits no list signals.
    const bool hadRows = !ranklist_.isEmpty() || !channellist_.isEmpty() || !mylist_.isEmpty();
    ranklist_.clear();
    channellist_.clear();
    mylist_.clear();
    if (hadRows) {
        emit ranklistChanged();
        emit channellistChanged();
        emit mylistChanged();
    }
    if (rankLoading_ || channelLoading_ || myLoading_) {
        rankLoading_ = channelLoading_ = myLoading_ = false;
        emit loadingChanged();
    }
}

}  // namespace vexilon::catalogue
