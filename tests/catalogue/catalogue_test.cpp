// The catalogue's rules and its panels' controllers against a scripted web API on 127.0.0.1.
#include "../webapi/scriptedapi.h"

#include <vexilon/catalogue/catalogueevents.h>
#include <vexilon/catalogue/listedvideo.h>
#include <vexilon/catalogue/myspacepanelcontrol.h>
#include <vexilon/catalogue/paging.h>
#include <vexilon/catalogue/squarepanelcontrol.h>
#include <vexilon/catalogue/videospacepanelcontrol.h>
#include <vexilon/core/playhistoryevent.h>
#include <vexilon/core/squareevent.h>
#include <vexilon/core/videodeleteevent.h>
#include <vexilon/session/chatclass.h>
#include <vexilon/webapi/webrequest.h>

#include <QJsonArray>
#include <gtest/gtest.h>

using namespace vexilon;
using namespace vexilon::catalogue;
using webapitest::Answer;
using webapitest::Received;
using webapitest::ScriptedApi;
using webapitest::waitFor;

namespace {

// Text that isn't a JSON object comes back as an empty object rather than an error, so a typo in
// one of the literals below shows up as missing members, not as a parse failure.
QJsonObject json(const char* text) { return QJsonDocument::fromJson(text).object(); }

QByteArray body(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// ---- Rules --------------------------------------------------------------------------------

TEST(CatalogueRules, NextPageOnlyWhenTheTotalExceedsThePagesAskedFor) {
    // The cases pin a page size of ten: a total of 25 still exceeds 2 * 10 after page 2, but not 3
    // * 10 after page 3. A total of exactly 10 ends on page 1, and 11 needs a second page. An
    // absent total is a separate case from 0, though both give no next page.
    struct Case {
        std::optional<double> total;
        quint32 page;
        bool next;
    } cases[] = {{std::nullopt, 1, false}, {25, 1, true}, {25, 2, true}, {25, 3, false},
                 {10, 1, false},           {11, 1, true}, {11, 2, false}, {0, 1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(hasNextPage(c.total, c.page), c.next)
            << (c.total ? *c.total : -1) << " on page " << c.page;
}

TEST(CatalogueRules, ChannelPagesKnowTheirTotalOnlyWithAnEntry) {
    // The reply claims 50 videos but lists none, so the count is disregarded. Otherwise an empty
    // page would still offer a next one.
    const auto empty = readVideoListPage(json(R"({"Flag":100,"Count":50,"VideoList":[]})"));
    EXPECT_TRUE(empty.entries.isEmpty());
    EXPECT_FALSE(empty.total.has_value());
    EXPECT_FALSE(readVideoListPage(json(R"({"Flag":100,"Count":50})")).total.has_value());

    // The opposite gap: an entry without a count is still read, and the absent total then means no
    // further page.
    const auto noCount = readVideoListPage(json(R"({"Flag":100,"VideoList":[{"path":"a.flv"}]})"));
    ASSERT_EQ(noCount.entries.size(), 1);
    EXPECT_FALSE(hasNextPage(noCount.total, 1));

    // Members arrive loosely typed: the count and room id are strings here and must still become
    // numbers, and a null title must become an empty string. The cover address is the video's own
    // path with .flv replaced by .jpg.
    const auto page = readVideoListPage(json(R"({"Flag":100,"Count":"25","VideoList":[
        {"path":"http://h/m/a.flv","id":3,"video_title":null,"nick":"n","roomid":"10001","uptime":"t"}]})"));
    ASSERT_EQ(page.entries.size(), 1);
    EXPECT_EQ(page.total, 25.0);
    EXPECT_TRUE(page.entries[0].videoTitle.isEmpty());
    EXPECT_EQ(page.entries[0].roomid, 10001u);
    EXPECT_EQ(page.entries[0].coverUrl(), QStringLiteral("http://h/m/a.jpg"));
}

TEST(CatalogueRules, HistoryPagesReadMembersZeroToNineUpToTheFirstGap) {
    EXPECT_EQ(readHistoryPage(json(R"({"Flag":100,"0":{},"1":{},"2":{},"3":{}})")).size(), 4);
    // Member "2" is missing, so reading stops after "0" and "1", and "3" is not picked up. In the
    // next check "0" itself is missing, which gives an empty page.
    EXPECT_EQ(readHistoryPage(json(R"({"Flag":100,"0":{},"1":{},"3":{}})")).size(), 2);
    EXPECT_EQ(readHistoryPage(json(R"({"Flag":100,"1":{}})")).size(), 0);
    QJsonObject many{{QStringLiteral("Flag"), 100}};
    // Twelve consecutive members, of which "10" and "11" lie beyond a page. The last entry read is
    // therefore the one with id 9.
    for (int i = 0; i < 12; ++i) many.insert(QString::number(i), QJsonObject{{QStringLiteral("id"), i}});
    const auto ten = readHistoryPage(many);
    ASSERT_EQ(ten.size(), 10);
    EXPECT_EQ(ten.last().id, 9u);
}

TEST(CatalogueRules, SquareRowsFollowCountButNeverPassTheArray) {
    // Count says 3 but the array holds two entries, so two rows result and nothing is read past
    // its end. The second id is the string "2", which must come out as the number 2.
    const auto rows = readSquareRows(json(R"({"Flag":100,"Count":3,"Rank_order":[
        {"rank_order":"最新","id":1},{"rank_order":"热门","id":"2"}]})"),
                                     QLatin1StringView("Rank_order"), QLatin1StringView("rank_order"),
                                     QLatin1StringView("id"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("热门"));
    EXPECT_EQ(rows[1].toMap().value(QStringLiteral("id")).toDouble(), 2.0);
    // Here Count is the smaller of the two, so the first entry alone is due. Its name is the
    // number 7, which has to turn into the label "7".
    EXPECT_EQ(readSquareRows(json(R"({"Flag":100,"Count":1,"ChannelInfo":[{"name":7,"auto_id":1},{"name":"b"}]})"),
                             QLatin1StringView("ChannelInfo"), QLatin1StringView("name"), QLatin1StringView("auto_id"))
                  .value(0).toMap().value(QStringLiteral("label")).toString(),
              QStringLiteral("7"));
    // Without Count there are no rows, even though the array has an entry.
    EXPECT_TRUE(readSquareRows(json(R"({"Flag":100,"ChannelInfo":[{"name":"a"}]})"), QLatin1StringView("ChannelInfo"),
                               QLatin1StringView("name"), QLatin1StringView("auto_id")).isEmpty());
}

TEST(CatalogueRules, OwnRowAndStateButton) {
    EXPECT_EQ(ownVideosRow(7).value(QStringLiteral("label")).toString(), QStringLiteral("7/1000"));
    EXPECT_EQ(ownVideosRowAfterDelete(ownVideosRow(12)).value(QStringLiteral("label")).toString(), QStringLiteral("11/1000"));
    // Deleting at zero stays at zero, so an extra delete notice can't make the count negative.
    EXPECT_EQ(ownVideosRowAfterDelete(ownVideosRow(0)).value(QStringLiteral("num")).toDouble(), 0.0);
    // The action is derived from the label on show and is its opposite: a public video offers
    // hiding, a hidden one offers publishing.
    EXPECT_EQ(stateAction(publicLabel(true)), ACTION_HIDE);
    EXPECT_EQ(stateAction(publicLabel(false)), ACTION_PUBLISH);
    EXPECT_EQ(labelAfter(ACTION_HIDE), QStringLiteral("已隐藏"));
    EXPECT_EQ(labelAfter(ACTION_PUBLISH), QStringLiteral("已公开"));
    EXPECT_EQ(CatalogueEvents::arrowPicture(16, 1), QStringLiteral("arrow16"));
    // The size is multiplied by the scale, so 16 * 1.5 selects arrow24. In the next check 32 * 2
    // would be 64, yet the picture is still arrow32.
    EXPECT_EQ(CatalogueEvents::arrowPicture(16, 1.5), QStringLiteral("arrow24"));
    EXPECT_EQ(CatalogueEvents::arrowPicture(32, 2), QStringLiteral("arrow32"));
    const HistoryLiveInfo row(1, 0.5);
    EXPECT_EQ(row.width(), 300.0);
    EXPECT_EQ(row.height(), 60.0);
}

// ---- Controllers against a scripted web API --------------------------------------------

// Answers a video-list page of `total` videos, ids page*100 + i.
QByteArray videoPage(int page, int total) {
    // Indexes run on across pages: page 2 of 25 covers i = 10 to 19 and so ids 11 to 20, while
    // page 3 stops at i = 24 with five entries. Count carries the full total on each page, as that
    // is what paging is decided by.
    QJsonArray list;
    for (int i = (page - 1) * 10; i < std::min(total, page * 10); ++i)
        list.append(QJsonObject{{QStringLiteral("path"), QStringLiteral("http://h/media/v%1.flv").arg(i)},
                                {QStringLiteral("id"), i + 1}, {QStringLiteral("video_title"), QJsonValue()}});
    return body({{QStringLiteral("Flag"), 100}, {QStringLiteral("Count"), total}, {QStringLiteral("VideoList"), list}});
}

// A history page has no list and no count; its entries are members named "0" to "9", hence i % 10.
// Page 2 of 11 holds the single member "0" with id 11. A panel reading these pages must be told
// the total separately.
QByteArray historyPage(int page, int total, int isPublic = 1) {
    QJsonObject o{{QStringLiteral("Flag"), 100}};
    for (int i = (page - 1) * 10; i < std::min(total, page * 10); ++i)
        o.insert(QString::number(i % 10), QJsonObject{{QStringLiteral("path"), QStringLiteral("http://h/media/m%1.flv").arg(i)},
                                                      {QStringLiteral("id"), i + 1}, {QStringLiteral("public"), isPublic}});
    return body(o);
}

// Gives each test its own scripted server and points the web API at it. The hosts and the
// signed-in user are process-wide, so SetUp sets them again for each test instead of relying on
// what an earlier one left.
class CatalogueControls : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body, so no test runs its
        // requests without a listening server.
        ASSERT_NE(api.port(), 0);
        webapi::setHostsForTesting(api.host(), api.host());
        auto* me = session::ChatClass::getInstance()->getMyInfo();
        // This id and the session key below are what the tests look for in the recorded commands:
        // "10000" as room id or uin, "key-1" as the session key.
        me->setUserid(10000);
        me->setSession(QStringLiteral("key-1"));
    }
    // Runs before the api member is destroyed, so the process-wide hosts no longer name this
    // test's port once its server is gone.
    void TearDown() override { webapi::setHostsForTesting({}, {}); }

    int commands(const QString& tag) const {
        int n = 0;
        for (const Received& r : api.received) n += r.command().value(QStringLiteral("Tag")).toString() == tag;
        return n;
    }
    // The cast is unchecked: the model must hold ListedVideo rows and i must be a valid row index.
    static quint32 shade(RowModel* m, int i) { return static_cast<ListedVideo*>(m->at(i))->color(); }

    // Controllers are locals of the test bodies, so they are destroyed before this server.
    ScriptedApi api;
};

TEST_F(CatalogueControls, ChannelListPagesTenAtATimeUntilTheCount) {
    // Echoes the requested page number into the reply, so a controller asking for the wrong page
    // would get the wrong number of rows.
    api.script = [](const Received& r) {
        return Answer{videoPage(r.command().value(QStringLiteral("current_page")).toInt(), 25)};
    };
    VideoSpacePanelControl c;
    c.setChannel(2, QStringLiteral("风景"), VideoSpacePanelControl::CHANNEL_PANEL);
    EXPECT_TRUE(c.loading());  // shown from the opening
    c.load();
    // Running totals, since each page is appended to the rows already there; the third page adds
    // only the five left of 25.
    const int expectedRows[] = {10, 20, 25};
    for (int page = 1; page <= 3; ++page) {
        ASSERT_TRUE(waitFor([&] { return c.myList()->count() == expectedRows[page - 1]; })) << "page " << page;
        EXPECT_FALSE(c.loading());
        EXPECT_EQ(c.nextPageShown(), page < 3) << "page " << page;
        EXPECT_EQ(shade(c.myList(), (page - 1) * 10), 0u);  // each page starts with shade 0
        EXPECT_EQ(shade(c.myList(), (page - 1) * 10 + 1), 1u);
        if (page < 3) {
            c.nextPage();
            EXPECT_FALSE(c.nextPageShown());  // hidden from the press on
            c.nextPage();                     // a second press before the reply asks for nothing
        }
    }
    // Three requests, not five: the extra press on each of the first two pages was dropped.
    ASSERT_EQ(api.received.size(), 3u);
    const QJsonObject last = api.received[2].command();
    EXPECT_EQ(last.value(QStringLiteral("Tag")).toString(), QStringLiteral("GetVideoBychannel"));
    // The channel id must go out as a JSON number, not as a string.
    EXPECT_TRUE(last.value(QStringLiteral("channel_id")).isDouble());
    EXPECT_EQ(last.value(QStringLiteral("current_page")).toInt(), 3);
    EXPECT_EQ(last.value(QStringLiteral("perpage")).toInt(), 10);
    // No count was handed over here, so the 25 comes from the Count in the replies.
    EXPECT_EQ(c.numHistory(), 25.0);
    auto* first = static_cast<HistoryLiveInfo*>(c.myList()->at(0));
    EXPECT_EQ(first->coverUrl(), QStringLiteral("http://h/media/v0.jpg"));
    EXPECT_TRUE(first->title().isEmpty());
}

TEST_F(CatalogueControls, RankingOfTenHasOnePageAndAFailedLaterPageEndsTheList) {
    // The expectation sits inside the script, so it checks the tag of each request as it arrives:
    // a ranking must use its own command, with order_id rather than a channel id.
    api.script = [](const Received& r) {
        EXPECT_EQ(r.command().value(QStringLiteral("Tag")).toString(), QStringLiteral("GetVideoByorder"));
        return Answer{videoPage(1, 10)};
    };
    VideoSpacePanelControl ten;
    ten.setChannel(1, QStringLiteral("最新"), VideoSpacePanelControl::RANK_PANEL);
    ten.load();
    ASSERT_TRUE(waitFor([&] { return ten.myList()->count() == 10; }));
    EXPECT_FALSE(ten.nextPageShown());
    EXPECT_TRUE(api.received[0].command().contains(QStringLiteral("order_id")));

    // Replacing the script leaves the recorded requests in place. The first panel's request stays
    // at index 0, which is why the wait further down is for three in all.
    api.script = [](const Received& r) {
        if (r.command().value(QStringLiteral("current_page")).toInt() == 1) return Answer{videoPage(1, 30)};
        return Answer{"<html>502</html>", QHttpServerResponder::StatusCode::BadGateway};
    };
    VideoSpacePanelControl failing;
    failing.load();
    // With 30 videos announced, the next-page button appearing is the sign that page 1 has been
    // handled.
    ASSERT_TRUE(waitFor([&] { return failing.nextPageShown(); }));
    failing.nextPage();
    ASSERT_TRUE(waitFor([&] { return api.received.size() == 3; }));
    // The server has seen the request, but the failed reply may still be on its way, and it
    // changes nothing that could be waited for. These turns of the event loop give it a chance to
    // arrive before the checks.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(failing.myList()->count(), 10);
    EXPECT_FALSE(failing.nextPageShown());
}

TEST_F(CatalogueControls, FailedFirstPageHidesTheLoadingGroupAndShowsNothing) {
    api.script = [](const Received&) { return Answer{""}; };
    VideoSpacePanelControl c;
    c.load();
    // A failed reply must end the loading state too, otherwise the panel would show it
    // indefinitely.
    ASSERT_TRUE(waitFor([&] { return !c.loading(); }));
    EXPECT_EQ(c.myList()->count(), 0);
    EXPECT_FALSE(c.nextPageShown());
}

TEST_F(CatalogueControls, MySpacePagesByTheHandedOverCount) {
    api.script = [](const Received& r) { return Answer{historyPage(r.command().value(QStringLiteral("page")).toInt(), 11)}; };
    MySpacePanelControl c;
    // The replies carry no total, so it has to be set before loading. With 11, page 1 leaves one
    // video over and a second page is offered.
    c.setNum(11);
    c.load();
    ASSERT_TRUE(waitFor([&] { return c.myList()->count() == 10; }));
    EXPECT_TRUE(c.nextPageShown());
    c.nextPage();
    ASSERT_TRUE(waitFor([&] { return c.myList()->count() == 11; }));
    EXPECT_FALSE(c.nextPageShown());
    const QJsonObject page2 = api.received[1].command();
    // The room id is the signed-in user's id sent as a string, while the page goes out as a
    // number.
    EXPECT_EQ(page2.value(QStringLiteral("roomid")).toString(), QStringLiteral("10000"));
    EXPECT_TRUE(page2.value(QStringLiteral("page")).isDouble());
    EXPECT_EQ(page2.value(QStringLiteral("page")).toInt(), 2);

    // Deletes remove the first row of that video and leave the count handed over.
    core::VideoDeleteEvent::videoDeleteDispatcher().send(core::VideoDeleteEvent(3));
    // No row has this id, as they run from 1 to 11, so the drop to ten rows comes from the first
    // notice alone. The checks follow without a wait because the controller reacts within send.
    core::VideoDeleteEvent::videoDeleteDispatcher().send(core::VideoDeleteEvent(999));
    EXPECT_EQ(c.myList()->count(), 10);
    EXPECT_EQ(c.numHistory(), 11.0);
}

TEST_F(CatalogueControls, StateAndDeleteRequestsAreMatchedToTheirOwnActions) {
    // The list is answered at once, but visibility and delete requests are held, which lets the
    // test choose the order of their replies. Held replies are numbered by arrival: 0 is the hide,
    // 1 the delete.
    api.script = [](const Received& r) {
        if (r.command().value(QStringLiteral("Tag")).toString() == QStringLiteral("GetHistoryVideo"))
            return Answer{historyPage(1, 2)};
        Answer a;
        a.hold = true;
        return a;
    };
    MySpacePanelControl c;
    c.setNum(2);
    c.load();
    ASSERT_TRUE(waitFor([&] { return c.myList()->count() == 2; }));
    auto* row = static_cast<MyVideoRow*>(c.myList()->at(0));
    // Read now because the row leaves the model before the id is compared.
    const quint32 id = row->info()->videoID();
    QList<double> deleted;
    QObject receiver;
    // Records each delete notice, to show that a successful hide sends none and a successful
    // delete sends exactly one.
    core::VideoDeleteEvent::videoDeleteDispatcher().subscribe(&receiver, [&](const core::VideoDeleteEvent& e) { deleted << e._videoID; });

    EXPECT_EQ(row->publicLabel(), QStringLiteral("已公开"));
    row->statePressed();   // action 0, the row stays usable
    EXPECT_TRUE(row->rowEnabled());
    row->deletePressed();  // action 2, the row is greyed at once
    EXPECT_FALSE(row->rowEnabled());
    // Both must have arrived before the recorded commands are read. Index 0 is the list request,
    // so the hide is 1 and the delete is 2.
    ASSERT_TRUE(waitFor([&] { return api.heldCount() == 2; }));
    const QJsonObject hide = api.received[1].command();
    EXPECT_EQ(hide.value(QStringLiteral("uin")).toString(), QStringLiteral("10000"));
    // The types and spelling are part of the request: uin is a string, videoid a number, and the
    // key's member name starts with a capital S.
    EXPECT_TRUE(hide.value(QStringLiteral("videoid")).isDouble());
    EXPECT_EQ(hide.value(QStringLiteral("Sessionkey")).toString(), QStringLiteral("key-1"));
    EXPECT_FALSE(hide.contains(QStringLiteral("sessionkey")));
    EXPECT_EQ(hide.value(QStringLiteral("action")).toInt(), 0);
    EXPECT_EQ(api.received[2].command().value(QStringLiteral("action")).toInt(), 2);

    // The visibility reply comes first: label and enabled row, the row stays.
    api.release(0, Answer{"{\"Flag\":100}"});
    // The delete was the latest press, so a row that matched replies to its last action would take
    // this success for the delete's and vanish. It must change the label instead.
    ASSERT_TRUE(waitFor([&] { return row->publicLabel() == QStringLiteral("已隐藏"); }));
    EXPECT_TRUE(row->rowEnabled());
    EXPECT_EQ(c.myList()->count(), 2);
    EXPECT_TRUE(deleted.isEmpty());
    // Then the delete's own success removes it.
    api.release(1, Answer{"{\"Flag\":\"100\"}"});
    // The flag is the string "100" this time and has to count as success just like the number.
    ASSERT_TRUE(waitFor([&] { return c.myList()->count() == 1; }));
    EXPECT_EQ(deleted, QList<double>{double(id)});

    // A failed delete leaves the row greyed; a second state press then sends action 1.
    auto* other = static_cast<MyVideoRow*>(c.myList()->at(0));
    other->deletePressed();
    // Released replies still count and keep their index, so this third held request is number 2.
    ASSERT_TRUE(waitFor([&] { return api.heldCount() == 3; }));
    api.release(2, Answer{"{\"Flag\":104}"});
    // A refused delete changes neither the label nor the list, so the falling pending count is
    // what shows that the reply was handled.
    ASSERT_TRUE(waitFor([&] { return other->pendingCount() == 0; }));
    EXPECT_FALSE(other->rowEnabled());
    EXPECT_EQ(c.myList()->count(), 1);
}

TEST_F(CatalogueControls, SecondStatePressAfterSuccessSendsTheOtherAction) {
    api.script = [](const Received& r) {
        // One video that starts out hidden (public is 0), so the first press has to publish it.
        if (r.command().value(QStringLiteral("Tag")).toString() == QStringLiteral("GetHistoryVideo"))
            return Answer{historyPage(1, 1, 0)};
        return Answer{"{\"Flag\":100}"};
    };
    MySpacePanelControl c;
    c.setNum(1);
    c.load();
    ASSERT_TRUE(waitFor([&] { return c.myList()->count() == 1; }));
    auto* row = static_cast<MyVideoRow*>(c.myList()->at(0));
    EXPECT_EQ(row->publicLabel(), QStringLiteral("已隐藏"));
    row->statePressed();
    // The label changes when the reply arrives, and the next action is the opposite of the current
    // state. Pressing again before this wait ends could repeat action 1 instead of sending 0.
    ASSERT_TRUE(waitFor([&] { return row->publicLabel() == QStringLiteral("已公开"); }));
    row->statePressed();
    ASSERT_TRUE(waitFor([&] { return row->publicLabel() == QStringLiteral("已隐藏"); }));
    EXPECT_EQ(api.received[1].command().value(QStringLiteral("action")).toInt(), 1);
    EXPECT_EQ(api.received[2].command().value(QStringLiteral("action")).toInt(), 0);
}

TEST_F(CatalogueControls, SquareListsFailAloneAndTheOwnRowFollowsDeletes) {
    // Each list gets a different kind of answer: rankings with a count above the entries sent,
    // channels with a body that isn't JSON, and the user's own total as the string "12".
    api.script = [](const Received& r) {
        const QString tag = r.command().value(QStringLiteral("Tag")).toString();
        if (tag == QStringLiteral("RecordRankInfo"))
            return Answer{R"({"Flag":100,"Count":3,"Rank_order":[{"rank_order":"最新","id":1},{"rank_order":"热门","id":2}]})"};
        if (tag == QStringLiteral("ChannelInfo")) return Answer{"<html>error</html>"};
        EXPECT_EQ(r.command().value(QStringLiteral("uin")).toString(), QStringLiteral("10000"));
        return Answer{R"({"Flag":100,"Result":{"video_num":"12"}})"};
    };
    SquarePanelControl c;
    c.load();
    EXPECT_TRUE(c.rankLoading() && c.channelLoading() && c.myLoading());
    // The channel list's flag must clear as well although its reply is unusable, and that failure
    // must leave the other two lists filled.
    ASSERT_TRUE(waitFor([&] { return !c.rankLoading() && !c.channelLoading() && !c.myLoading(); }));
    EXPECT_EQ(c.ranklist().size(), 2);
    EXPECT_TRUE(c.channellist().isEmpty());
    ASSERT_EQ(c.mylist().size(), 1);
    EXPECT_EQ(c.mylist()[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("12/1000"));
    // The three went out together, in this order.
    ASSERT_EQ(api.received.size(), 3u);
    // Compared byte for byte: the ranking request consists of its tag alone, with no user id or
    // key.
    EXPECT_EQ(api.received[0].parameter, QByteArrayLiteral("{\"Tag\":\"RecordRankInfo\"}"));

    core::VideoDeleteEvent::videoDeleteDispatcher().send(core::VideoDeleteEvent(5));
    EXPECT_EQ(c.mylist()[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("11/1000"));

    // Tapping the same row twice sends two notifications, each with the row.
    QList<core::SquareEvent> sent;
    QObject receiver;
    core::SquareEvent::setDispatcher().subscribe(&receiver, [&](const core::SquareEvent& e) { sent << e; });
    // Index 1 is the second ranking, whose id 2 is checked below.
    c.chooseRank(1);
    c.chooseRank(1);
    c.chooseMine(0);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[1]._setKind, core::SquareEvent::RANK_INFO);
    EXPECT_EQ(sent[1]._kindObject.toMap().value(QStringLiteral("id")).toDouble(), 2.0);
    EXPECT_EQ(sent[2]._setKind, core::SquareEvent::MY_INFO);
    // The sub-kind carries the current number of videos: 11 after the delete above, not the 12
    // that was fetched. It is how the video space gets its total.
    EXPECT_EQ(sent[2]._setSubKind, 11u);
    EXPECT_FALSE(sent[2]._kindObject.isValid());

    // After release the list is empty, and a later delete notice must not bring the own row back.
    c.release();
    core::VideoDeleteEvent::videoDeleteDispatcher().send(core::VideoDeleteEvent(5));
    EXPECT_TRUE(c.mylist().isEmpty());
}

TEST_F(CatalogueControls, RepliesAfterThePanelHasGoneTouchNothing) {
    // Holding each reply keeps the requests open until the controllers that sent them have been
    // destroyed.
    api.script = [](const Received&) { Answer a; a.hold = true; return a; };
    {
        SquarePanelControl square;
        square.load();
        VideoSpacePanelControl channel;
        channel.load();
        MySpacePanelControl mine;
        mine.setNum(5);
        mine.load();
        // Three requests come from the square and one from each of the other two. Leaving the
        // block before all five arrived would leave some of them untested.
        ASSERT_TRUE(waitFor([&] { return api.heldCount() == 5; }));
    }
    // One body serves all five, whatever was asked, since the controllers it was meant for no
    // longer exist.
    for (std::size_t i = 0; i < 5; ++i) api.release(i, Answer{historyPage(1, 5)});
    // A fresh request afterwards runs through: the late replies were read and dropped.
    api.script = nullptr;
    bool done = false;
    QObject owner;
    webapi::WebRequest::send({{QStringLiteral("Tag"), QStringLiteral("RecordRankInfo")}}, &owner,
                             [&](const webapi::WebReply&) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // The test has no check on the late replies beyond getting this far: one that touched a
    // destroyed controller would do so during these turns, within this test.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before the tests run, as the server, the requests and the waits depend on its
    // event loop. No window is shown, so the core application is enough.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
