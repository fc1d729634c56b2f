// The web API, the uploads and the stored files, driven over HTTP.
#include "testutil.h"

#include <vexilon/devserver/flvwriter.h>
#include <vexilon/devserver/registry.h>
#include <vexilon/devserver/seeder.h>
#include <vexilon/devserver/store.h>
#include <vexilon/devserver/text.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QUrlQuery>
#include <gtest/gtest.h>

using devtest::flag;
using devtest::Server;

namespace {

// The tag and the members go into one JSON object with the types the caller gave them. The types
// matter: the API wants a user ID as text and a page as a number, so uid() wraps the former and
// plain integers are passed for the latter.
QJsonObject cmd(const char* tag, std::initializer_list<QPair<QString, QJsonValue>> members = {}) {
    QJsonObject o{{QStringLiteral("Tag"), QLatin1String(tag)}};
    for (const auto& [k, v] : members) o.insert(k, v);
    return o;
}

// Returns the bytes of a 32 by 24 picture, or an empty array when the writer fails. The file is
// read whole before the temporary directory goes away with the function. Tests pass another
// variant when they need a second picture that can be told from the first.
QByteArray smallJpeg(int variant = 1) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.jpg"));
    QString error;
    if (!vexilon::devserver::writeTestJpeg(path, 32, 24, variant, &error)) return {};
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// User IDs travel as decimal text in the API; the list of bad requests below includes one that
// sends the same ID as a JSON number and expects a refusal.
QString uid(quint32 id) { return QString::number(id); }

// The path of a video entry, reduced to the name the server serves it under.
QString fileOf(const QJsonObject& entry) {
    const QString path = entry.value(QStringLiteral("path")).toString();
    // A path ending in "/media/a.flv" gives "a.flv". Without a slash lastIndexOf returns -1, so
    // mid(0) gives the whole text, and an entry without a path gives an empty name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

}  // namespace

TEST(DevserverHttp, CatalogueListsRankingsChannelsAndPagesOfVideos) {
    Server s;
    ASSERT_TRUE(s.started) << s.startError.toStdString();

    const QJsonObject ranks = s.api(cmd("RecordRankInfo"));
    // A Flag of 100 is the answer to a request that succeeded; the tests compare refusals with it
    // by EXPECT_NE.
    EXPECT_EQ(flag(ranks), 100);
    EXPECT_EQ(ranks.value(QStringLiteral("Count")).toInt(), 3);
    const QJsonArray rankList = ranks.value(QStringLiteral("Rank_order")).toArray();
    ASSERT_EQ(rankList.size(), 3);
    EXPECT_FALSE(rankList[0].toObject().value(QStringLiteral("rank_order")).toString().isEmpty());
    // QJsonValue has one numeric type, so isDouble asks whether the ID came as a JSON number and
    // not as text.
    EXPECT_TRUE(rankList[0].toObject().value(QStringLiteral("id")).isDouble());

    const QJsonObject channels = s.api(cmd("ChannelInfo"));
    EXPECT_EQ(flag(channels), 100);
    EXPECT_EQ(channels.value(QStringLiteral("Count")).toInt(), 3);
    EXPECT_TRUE(channels.value(QStringLiteral("ChannelInfo")).toArray()[1].toObject().value(QStringLiteral("auto_id")).isDouble());

    // Newest first, only public videos: five of the six seeded ones, two pages of three.
    const QJsonObject page1 = s.api(cmd("GetVideoByorder", {{QStringLiteral("order_id"), 1},
                                                            {QStringLiteral("current_page"), 1},
                                                            {QStringLiteral("perpage"), 3}}));
    const QJsonObject page2 = s.api(cmd("GetVideoByorder", {{QStringLiteral("order_id"), 1},
                                                            {QStringLiteral("current_page"), 2},
                                                            {QStringLiteral("perpage"), 3}}));
    ASSERT_EQ(flag(page1), 100);
    // Count is the size of the whole ranking and not of the page: it is 5 here although the page
    // holds 3 entries. The second page then has the remaining 2.
    EXPECT_EQ(page1.value(QStringLiteral("Count")).toInt(), 5);
    const QJsonArray l1 = page1.value(QStringLiteral("VideoList")).toArray();
    const QJsonArray l2 = page2.value(QStringLiteral("VideoList")).toArray();
    ASSERT_EQ(l1.size(), 3);
    ASSERT_EQ(l2.size(), 2);
    QStringList seen;
    // Times are compared as text, and this start value sorts after a time that begins with an
    // earlier year. The variable carries over from the first page to the second, so the order is
    // checked across the page boundary too. Equal times are allowed.
    QString previous = QStringLiteral("9999");
    for (const QJsonArray& l : {l1, l2})
        for (const QJsonValue& v : l) {
            const QJsonObject e = v.toObject();
            for (const char* key : {"path", "id", "uptime", "roomid", "nick", "video_title", "public"})
                EXPECT_TRUE(e.contains(QLatin1String(key))) << key;
            EXPECT_TRUE(e.value(QStringLiteral("roomid")).isDouble());
            EXPECT_EQ(e.value(QStringLiteral("public")).toInt(), 1);
            EXPECT_LE(e.value(QStringLiteral("uptime")).toString(), previous);
            previous = e.value(QStringLiteral("uptime")).toString();
            seen << fileOf(e);
        }
    // Five entries with five different file names show that no video appears on both pages and
    // none is left out between them.
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 5);
    // One seeded video has no title: it travels as null.
    int nullTitles = 0;
    // isNull is true only for a member that is present and null. A missing member reads as
    // undefined, which would not be counted, so an entry that dropped its title altogether would
    // fail the check.
    for (const QJsonArray& l : {l1, l2})
        for (const QJsonValue& v : l) nullTitles += v.toObject().value(QStringLiteral("video_title")).isNull();
    EXPECT_EQ(nullTitles, 1);

    // The recommended ranking and a channel hold only their own videos.
    const QJsonObject recommended = s.api(cmd("GetVideoByorder", {{QStringLiteral("order_id"), 3},
                                                                  {QStringLiteral("current_page"), 1},
                                                                  {QStringLiteral("perpage"), 10}}));
    EXPECT_EQ(recommended.value(QStringLiteral("Count")).toInt(), 2);
    const QJsonObject channel = s.api(cmd("GetVideoBychannel", {{QStringLiteral("channel_id"), 3},
                                                                {QStringLiteral("current_page"), 1},
                                                                {QStringLiteral("perpage"), 10}}));
    EXPECT_EQ(channel.value(QStringLiteral("Count")).toInt(), 2);
    EXPECT_EQ(channel.value(QStringLiteral("VideoList")).toArray().size(), 2);

    // The demo user's own list includes the hidden video, under members "0", "1".
    const QJsonObject history = s.api(cmd("GetHistoryVideo", {{QStringLiteral("roomid"), uid(s.demoId())},
                                                              {QStringLiteral("page"), 1}}));
    ASSERT_EQ(flag(history), 100);
    // The history reply has no array: entries are members named by their index. "0" and "1"
    // present and "2" absent therefore means exactly two videos on this page.
    ASSERT_TRUE(history.contains(QStringLiteral("0")));
    ASSERT_TRUE(history.contains(QStringLiteral("1")));
    EXPECT_FALSE(history.contains(QStringLiteral("2")));
    const int publics = history.value(QStringLiteral("0")).toObject().value(QStringLiteral("public")).toInt() +
                        history.value(QStringLiteral("1")).toObject().value(QStringLiteral("public")).toInt();
    // Each flag is 1 for a public video and 0 for a hidden one, so a sum of 1 means one of each,
    // whichever comes first in the list.
    EXPECT_EQ(publics, 1);
    const QJsonObject page2History = s.api(cmd("GetHistoryVideo", {{QStringLiteral("roomid"), uid(s.demoId())},
                                                                   {QStringLiteral("page"), 2}}));
    // A page past the end is still a success, only without entries. A client can page on until "0"
    // is missing.
    EXPECT_EQ(flag(page2History), 100);
    EXPECT_FALSE(page2History.contains(QStringLiteral("0")));

    const QJsonObject blog = s.api(cmd("BlogInfo", {{QStringLiteral("uin"), uid(s.demoId())}}));
    // The count in the blog information takes in the hidden video as well: one public and one
    // hidden make 2.
    EXPECT_EQ(blog.value(QStringLiteral("Result")).toObject().value(QStringLiteral("video_num")).toInt(), 2);

    const QJsonObject profile = s.api(cmd("ShowUserInfo", {{QStringLiteral("user_id"), uid(s.demoId())}}));
    EXPECT_EQ(flag(profile), 100);
    // isString fails for null and for a missing member, so each of these profile fields has to
    // arrive as text, even if the text is empty.
    for (const char* key : {"nick", "age", "country", "city", "email", "tel", "address", "qq", "blog", "homepage"})
        EXPECT_TRUE(profile.value(QLatin1String(key)).isString()) << key;
    EXPECT_FALSE(profile.value(QStringLiteral("nick")).toString().isEmpty());
}

TEST(DevserverHttp, ReplyBodiesAreAsciiSoGbkAndUtf8ReadThemAlike) {
    Server s;
    ASSERT_TRUE(s.started);
    QByteArray raw;
    // The second argument receives the reply's bytes, which are needed because the parsed object
    // no longer shows how the characters were written.
    const QJsonObject o = s.api(cmd("ChannelInfo"), &raw);
    ASSERT_EQ(flag(o), 100);
    for (const char c : raw) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
    // The escapes must really occur. Otherwise the loop above would also pass for names that
    // happen to be plain ASCII and would prove nothing about Chinese ones.
    EXPECT_TRUE(raw.contains("\\u"));
    // Decoded, the names are Chinese text.
    const QString name = o.value(QStringLiteral("ChannelInfo")).toArray()[0].toObject().value(QStringLiteral("name")).toString();
    // The CJK ideographs begin at U+4E00. Had the bytes been read in the wrong encoding, the first
    // character would most likely be a Latin or symbol character far below that.
    EXPECT_GT(name.at(0).unicode(), 0x4E00);
}

TEST(DevserverHttp, BadRequestsAreRefusedWithFlagString) {
    Server s;
    ASSERT_TRUE(s.started);
    const QString demo = uid(s.demoId());
    // Most cases are well formed except for one fault: a wrong type, a missing member, a value out
    // of range or an unknown ID. The demo user's real ID is filled in where the fault lies
    // elsewhere, so the refusal cannot come from an unknown user. A new command with required
    // members belongs in this list.
    const QString cases[] = {
        QStringLiteral("not json"),
        QStringLiteral("[1,2]"),
        QStringLiteral("{}"),
        QStringLiteral(R"({"Tag":"NoSuchCommand"})"),
        QStringLiteral(R"({"Tag":5})"),
        QStringLiteral(R"({"Tag":"BlogInfo"})"),
        QStringLiteral(R"({"Tag":"BlogInfo","uin":%1})").arg(demo),            // number, not text
        QStringLiteral(R"({"Tag":"BlogInfo","uin":"1 OR 1=1"})"),
        QStringLiteral(R"({"Tag":"BlogInfo","uin":"99999"})"),                 // no such user
        QStringLiteral(R"({"Tag":"GetHistoryVideo","roomid":"%1","page":"1"})").arg(demo),
        QStringLiteral(R"({"Tag":"GetHistoryVideo","roomid":"%1","page":0})").arg(demo),
        QStringLiteral(R"({"Tag":"GetHistoryVideo","roomid":"%1","page":1.5})").arg(demo),
        QStringLiteral(R"({"Tag":"GetVideoByorder","order_id":1,"current_page":1})"),
        QStringLiteral(R"({"Tag":"GetVideoByorder","order_id":1,"current_page":1,"perpage":100000})"),
        QStringLiteral(R"({"Tag":"GetVideoByorder","order_id":77,"current_page":1,"perpage":10})"),
        QStringLiteral(R"({"Tag":"GetVideoBychannel","channel_id":"2","current_page":1,"perpage":10})"),
        QStringLiteral(R"({"Tag":"ShowUserInfo","user_id":"12'; DROP TABLE users; --"})"),
        QStringLiteral(R"({"Tag":"UpdateHistoryVideo","uin":"%1","videoid":1,"action":2})").arg(demo),
        QStringLiteral(R"({"Tag":"UpdateHistoryVideo","uin":"%1","videoid":1,"Sessionkey":"k","action":7})").arg(demo),
        QStringLiteral(R"({"Tag":"RecordInfoNew","uin":"%1","sessionkey":"k","title":"t"})").arg(demo),
    };
    for (const QString& c : cases) {
        QByteArray raw;
        // The text is sent as it stands. cmd() could not be used here, since it can only build a
        // valid JSON object with a text tag.
        const QJsonObject o = s.apiText(c, &raw);
        EXPECT_NE(flag(o), 100) << c.toStdString();
        // Checked apart from the value, because a reply without any Flag would also differ from
        // 100. A refusal has to say so in a proper reply, with a text that explains it.
        EXPECT_TRUE(o.contains(QStringLiteral("Flag"))) << c.toStdString() << " " << raw.toStdString();
        EXPECT_FALSE(o.value(QStringLiteral("FlagString")).toString().isEmpty()) << c.toStdString();
    }
    // Nothing was changed by any of them.
    const QJsonObject blog = s.api(cmd("BlogInfo", {{QStringLiteral("uin"), demo}}));
    // The count of 2 is the seeded one, and the profile request after it reads the user again,
    // which would fail if the text with DROP TABLE had been run as SQL.
    EXPECT_EQ(blog.value(QStringLiteral("Result")).toObject().value(QStringLiteral("video_num")).toInt(), 2);
    EXPECT_EQ(flag(s.api(cmd("ShowUserInfo", {{QStringLiteral("user_id"), demo}}))), 100);
}

TEST(DevserverHttp, ChangesNeedTheCurrentSessionKeyAndTheCallersOwnVideo) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 demo = s.demoId();
    // The seeded users have consecutive IDs, so the next one exists and has videos. The check on
    // foreignId below stops the test if that changes.
    const quint32 other = demo + 1;
    // The order of these two calls matters: issuing a second key for the same user makes the first
    // one stale. Swapping the names would turn the accepted requests below into refused ones.
    const QString stale = s.server.sessions().issue(demo);
    const QString key = s.server.sessions().issue(demo);
    const QString otherKey = s.server.sessions().issue(other);

    const QJsonObject history = s.api(cmd("GetHistoryVideo", {{QStringLiteral("roomid"), uid(demo)}, {QStringLiteral("page"), 1}}));
    const QJsonObject own = history.value(QStringLiteral("0")).toObject();
    const int ownId = own.value(QStringLiteral("id")).toInt();
    const QJsonObject otherHistory = s.api(cmd("GetHistoryVideo", {{QStringLiteral("roomid"), uid(other)}, {QStringLiteral("page"), 1}}));
    const int foreignId = otherHistory.value(QStringLiteral("0")).toObject().value(QStringLiteral("id")).toInt();
    // A missing entry or ID reads as 0. Stopping here keeps the refusals below from passing merely
    // because they named video 0.
    ASSERT_GT(ownId, 0);
    ASSERT_GT(foreignId, 0);

    // This command spells its key member "Sessionkey", while RecordInfoNew spells it "sessionkey".
    // The names are case sensitive, and a wrong spelling would make each call fail for want of a
    // key. Action 0 hides the video, 1 makes it public and 2 deletes it.
    auto update = [&](quint32 who, const QString& k, int video, int action) {
        return flag(s.api(cmd("UpdateHistoryVideo", {{QStringLiteral("uin"), uid(who)},
                                                     {QStringLiteral("videoid"), video},
                                                     {QStringLiteral("Sessionkey"), k},
                                                     {QStringLiteral("action"), action}})));
    };
    struct Refused {
        const char* what;
        quint32 who;
        QString key;
        int video;
    };
    // Each row breaks one link between user, key and video. In the forged row the user does own
    // the video, but the key was issued to the demo user, so the key has to be tied to the user
    // named in the request and not merely be in force.
    const Refused refused[] = {
        {"stale key", demo, stale, ownId},
        {"empty key", demo, QString(), ownId},
        {"quoted key", demo, QStringLiteral("' OR '1'='1"), ownId},
        {"another user's key", demo, otherKey, ownId},
        {"someone else's video", demo, key, foreignId},
        {"forged user ID with own key", other, key, foreignId},
        {"no such video", demo, key, 99999},
    };
    for (const Refused& r : refused)
        for (int action : {0, 1, 2}) EXPECT_NE(update(r.who, r.key, r.video, action), 100) << r.what << " " << action;
    // Seven rows with three actions each make 21 refused requests, hiding and deleting among them.
    // The other user's video is still public and the demo user's own is still there.
    EXPECT_EQ(s.server.store().video(foreignId)->isPublic, true);
    ASSERT_TRUE(s.server.store().video(ownId).has_value());

    // Visibility: hide the own public video and it leaves the public lists.
    const int publicId = own.value(QStringLiteral("public")).toInt() == 1
                             ? ownId
                             : history.value(QStringLiteral("1")).toObject().value(QStringLiteral("id")).toInt();
    auto newestCount = [&] {
        return s.api(cmd("GetVideoByorder", {{QStringLiteral("order_id"), 1}, {QStringLiteral("current_page"), 1},
                                             {QStringLiteral("perpage"), 10}}))
            .value(QStringLiteral("Count"))
            .toInt();
    };
    EXPECT_EQ(newestCount(), 5);
    EXPECT_EQ(update(demo, key, publicId, 0), 100);
    // The store is asked as well as the list, so the change is seen both in the row and in what
    // the API shows.
    EXPECT_FALSE(s.server.store().video(publicId)->isPublic);
    EXPECT_EQ(newestCount(), 4);
    EXPECT_EQ(update(demo, key, publicId, 1), 100);
    EXPECT_EQ(newestCount(), 5);

    // Delete: the row and both files go, the count follows.
    const auto video = s.server.store().video(publicId);
    ASSERT_TRUE(video.has_value());
    // The file name comes from the record read before the deletion, since the row can no longer
    // supply it afterwards. The file is checked to exist first, so that its absence later means
    // something.
    const QString flv = QDir(s.server.mediaDir()).filePath(video->file);
    ASSERT_TRUE(QFile::exists(flv));
    EXPECT_EQ(update(demo, key, publicId, 2), 100);
    EXPECT_FALSE(s.server.store().video(publicId).has_value());
    EXPECT_FALSE(QFile::exists(flv));
    // The cover shares the video's name but for the extension: four characters come off, so
    // "a.flv" leads to "a.jpg".
    EXPECT_FALSE(QFile::exists(flv.left(flv.size() - 4) + QStringLiteral(".jpg")));
    EXPECT_EQ(devtest::http("GET", QUrl(s.base() + QStringLiteral("/media/") + video->file)).status, 404);
    const QJsonObject blog = s.api(cmd("BlogInfo", {{QStringLiteral("uin"), uid(demo)}}));
    // The demo user started with two videos, and the hidden one remains.
    EXPECT_EQ(blog.value(QStringLiteral("Result")).toObject().value(QStringLiteral("video_num")).toInt(), 1);
    EXPECT_NE(update(demo, key, publicId, 2), 100);  // already gone
}

TEST(DevserverHttp, RecordingTitleIsStoredVerbatimOnlyForTheOwner) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 demo = s.demoId();
    const QString key = s.server.sessions().issue(demo);
    const QJsonObject history = s.api(cmd("GetHistoryVideo", {{QStringLiteral("roomid"), uid(demo)}, {QStringLiteral("page"), 1}}));
    const QString ownFile = fileOf(history.value(QStringLiteral("0")).toObject());
    const QString foreignFile = fileOf(s.api(cmd("GetHistoryVideo", {{QStringLiteral("roomid"), uid(demo + 1)},
                                                                     {QStringLiteral("page"), 1}}))
                                           .value(QStringLiteral("0"))
                                           .toObject());

    // The user is fixed to the demo user, so a call with another user's file tests ownership, and
    // one with a wrong key tests the session.
    auto name = [&](const QString& file, const QString& k, const QString& title) {
        return flag(s.api(cmd("RecordInfoNew", {{QStringLiteral("videoname"), file},
                                                {QStringLiteral("uin"), uid(demo)},
                                                {QStringLiteral("sessionkey"), k},
                                                {QStringLiteral("title"), title}})));
    };
    // Quotes, SQL, "&", "=", "%", "+" and Chinese all survive the query and the store.
    const QString hostile = QStringLiteral("x'); DROP TABLE videos; -- & a=b 100% +1 标题\"");
    EXPECT_EQ(name(ownFile, key, hostile), 100);
    // The store has to hold the very text that was sent. Escaping belongs to the output: the room
    // page test below checks it there.
    EXPECT_EQ(s.server.store().videoByFile(ownFile)->title, hostile);
    EXPECT_EQ(name(ownFile, key, QString()), 100);  // an empty title is a title
    // hasTitle keeps an empty title apart from no title at all. The listing test above expects
    // null for a video without one.
    EXPECT_TRUE(s.server.store().videoByFile(ownFile)->hasTitle);

    EXPECT_NE(name(foreignFile, key, QStringLiteral("mine now")), 100);
    EXPECT_NE(name(QStringLiteral("x' OR '1'='1"), key, QStringLiteral("t")), 100);
    EXPECT_NE(name(QString(), key, QStringLiteral("t")), 100);
    EXPECT_NE(name(ownFile, QStringLiteral("wrong"), QStringLiteral("t")), 100);
    // The text has 101 characters, which is over the length the server accepts. The file and the
    // key are valid, so only the title can be the cause.
    EXPECT_NE(name(ownFile, key, QString(101, QLatin1Char('a'))), 100);
    // The last accepted call set an empty title. Finding it still empty shows that none of the
    // refused calls for this file wrote its own text.
    EXPECT_TRUE(s.server.store().videoByFile(ownFile)->title.isEmpty());
    EXPECT_NE(s.server.store().videoByFile(foreignFile)->title, QStringLiteral("mine now"));
}

TEST(DevserverHttp, CoverUploadStoresOnlyJpegUnderAGeneratedName) {
    // The limit is lowered to 65536 bytes so that a body of little more than 70 KB is already too
    // large and the test need not send much data.
    Server s([](vexilon::devserver::Options& o) { o.maxUploadBytes = 64 * 1024; });
    ASSERT_TRUE(s.started);
    const QByteArray jpeg = smallJpeg();
    ASSERT_FALSE(jpeg.isEmpty());
    const QString demo = uid(s.demoId());

    const devtest::HttpResult ok = s.upload(vexilon::devserver::kCoverUploadPath, demo, jpeg);
    EXPECT_EQ(ok.status, 200);
    const QString name = QString::fromLatin1(ok.body);
    // The body of an accepted upload is the bare name of the stored file. It begins with "cover_"
    // and the owner's ID, and it is the server that chooses it: the client sends only its user ID
    // and the picture.
    EXPECT_TRUE(name.startsWith(QStringLiteral("cover_") + demo)) << ok.body.toStdString();
    const auto stored = s.server.store().file(name);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->owner, s.demoId());
    const devtest::HttpResult served = devtest::http("GET", QUrl(s.base() + QStringLiteral("/media/") + name));
    EXPECT_EQ(served.status, 200);
    // The picture comes back byte for byte, so it is stored as sent and not encoded anew.
    EXPECT_EQ(served.body, jpeg);
    EXPECT_EQ(served.headers.value("content-type"), QByteArray("image/jpeg"));

    // Taken after the accepted upload, so the list already holds that cover. If it is the same
    // after the refusals, none of them left a file behind, not even a partial one.
    const QStringList before = QDir(s.server.mediaDir()).entryList(QDir::Files);
    struct Case {
        const char* what;
        QString parameter;
        QByteArray body;
    };
    // Each row is wrong in one respect only. The oversized body has a JPEG's first and last bytes
    // so that its length is what counts, and the rows with a bad user send a good picture.
    const Case refused[] = {
        {"not a JPEG", demo, QByteArray("GIF89a not a jpeg")},
        {"empty body", demo, QByteArray()},
        {"truncated JPEG", demo, jpeg.left(jpeg.size() / 2)},
        {"too large", demo, QByteArray("\xFF\xD8\xFF") + QByteArray(70 * 1024, 'x') + QByteArray("\xFF\xD9")},
        {"unknown user", QStringLiteral("99999"), jpeg},
        {"no user", QString(), jpeg},
        {"path", QStringLiteral("../../x"), jpeg},
        {"encoded path", QStringLiteral("..%2F..%2Fvexilon.sqlite"), jpeg},
        {"SQL", QStringLiteral("1 OR 1=1"), jpeg},
    };
    for (const Case& c : refused) {
        const devtest::HttpResult r = s.upload(vexilon::devserver::kCoverUploadPath, c.parameter, c.body);
        // A body announced too large is refused before it is read: the refusal may reach a
        // client still sending, or the connection just ends.
        if (std::string_view(c.what) == "too large")
            EXPECT_TRUE(r.status == 413 || r.error != QNetworkReply::NoError) << r.status;
        else
            EXPECT_EQ(r.body, QByteArray("null")) << c.what;
    }
    EXPECT_EQ(QDir(s.server.mediaDir()).entryList(QDir::Files), before);
    // Looks for a file starting with "x" in the server's own directory, as the "../../x" parameter
    // might have made one outside the media directory.
    EXPECT_TRUE(QDir(s.dir.path()).entryList({QStringLiteral("x*")}).isEmpty());
}

TEST(DevserverHttp, SnapshotIsAcceptedOnlyForARecordingInProgress) {
    Server s;
    ASSERT_TRUE(s.started);
    const QByteArray jpeg = smallJpeg();
    auto& store = s.server.store();
    // A recording as the live server registers it.
    const QString recording = QStringLiteral("rec_%1_20260101000000_abcdef.flv").arg(s.demoId());
    vexilon::devserver::VideoRecord v;
    v.owner = s.demoId();
    v.file = recording;
    // A recording stays unready while it runs. The row and the file entry are made by hand here,
    // as no stream is published in this test.
    v.ready = false;
    ASSERT_TRUE(store.addVideo(v).has_value());
    store.addFile(recording, QStringLiteral("video"), s.demoId());

    const char* path = vexilon::devserver::kSnapshotUploadPath;
    // The store knows the recording by now, yet the upload is refused until begin() marks it as
    // running. A name in the store is not enough.
    EXPECT_EQ(s.upload(path, recording, jpeg).body, QByteArray("null"));  // not running
    s.server.recordings().begin(recording, s.demoId());
    // These are a path out of the directory, a name no recording has, the running recording's name
    // with a path added, and nothing. The name has to match a running recording exactly.
    for (const QString& p : {QStringLiteral("../vexilon.sqlite"), QStringLiteral("rec_1_x.flv"),
                             recording + QStringLiteral("/../../x"), QString()})
        EXPECT_EQ(s.upload(path, p, jpeg).body, QByteArray("null")) << p.toStdString();
    // A refused body does not use up the one snapshot a recording may have, because the upload
    // after it succeeds.
    EXPECT_EQ(s.upload(path, recording, QByteArray("not a picture")).body, QByteArray("null"));

    EXPECT_NE(s.upload(path, recording, jpeg).body, QByteArray("null"));
    const QString cover = recording.left(recording.size() - 4) + QStringLiteral(".jpg");
    const devtest::HttpResult served = devtest::http("GET", QUrl(s.base() + QStringLiteral("/media/") + cover));
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, jpeg);
    // One snapshot per recording: whoever knows its name cannot replace the cover later.
    EXPECT_EQ(s.upload(path, recording, smallJpeg(7)).body, QByteArray("null"));
    // The second upload used variant 7, so the first picture's bytes here show that the cover was
    // left alone and not only that the reply said so.
    EXPECT_EQ(devtest::http("GET", QUrl(s.base() + QStringLiteral("/media/") + cover)).body, jpeg);
}

// A recording takes its snapshot from its start until shortly after its end.
TEST(DevserverHttp, SnapshotIsTakenOnlyInTheRecordingsWindow) {
    // The window after the end is shortened to 400 ms so that the test can wait it out.
    Server s([](vexilon::devserver::Options& o) { o.snapshotGraceMs = 400; });
    ASSERT_TRUE(s.started);
    auto& store = s.server.store();
    // Registers a recording in the store and marks it as running, then returns its name. The tag
    // keeps the names apart, since the rest of the name is the same for both.
    const auto recording = [&](const char* tag) {
        const QString name = QStringLiteral("rec_%1_20260101000000_%2.flv").arg(s.demoId()).arg(QLatin1String(tag));
        vexilon::devserver::VideoRecord v;
        v.owner = s.demoId();
        v.file = name;
        v.ready = false;
        store.addVideo(v);
        store.addFile(name, QStringLiteral("video"), s.demoId());
        s.server.recordings().begin(name, s.demoId());
        return name;
    };
    const char* path = vexilon::devserver::kSnapshotUploadPath;
    // Two recordings are needed because each takes a single snapshot. With one, the late upload
    // would be refused for being the second, and the test would not show that the window had
    // closed.
    const QString justEnded = recording("aaaaaa"), longEnded = recording("bbbbbb");
    // Both windows begin to run out here, so the next upload has to arrive within 400 ms to be
    // accepted.
    s.server.recordings().end(justEnded);
    s.server.recordings().end(longEnded);
    EXPECT_NE(s.upload(path, justEnded, smallJpeg()).body, QByteArray("null"));
    // The condition never holds, so this waits the full 600 ms, well past the 400 ms of grace.
    devtest::waitFor([] { return false; }, 600);
    EXPECT_EQ(s.upload(path, longEnded, smallJpeg()).body, QByteArray("null"));
}

TEST(DevserverHttp, StoredFilesAreServedWithByteRanges) {
    Server s;
    ASSERT_TRUE(s.started);
    const QJsonObject history = s.api(cmd("GetHistoryVideo", {{QStringLiteral("roomid"), uid(s.demoId())}, {QStringLiteral("page"), 1}}));
    const QString path = history.value(QStringLiteral("0")).toObject().value(QStringLiteral("path")).toString();
    ASSERT_TRUE(path.startsWith(s.base()));
    QFile f(QDir(s.server.mediaDir()).filePath(fileOf(history.value(QStringLiteral("0")).toObject())));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bytes are read straight from the disk and serve as the reference for the full reply and
    // for each range below.
    const QByteArray whole = f.readAll();
    const qint64 size = whole.size();

    const devtest::HttpResult full = devtest::http("GET", QUrl(path));
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(full.body, whole);
    EXPECT_EQ(full.headers.value("content-type"), QByteArray("video/x-flv"));
    EXPECT_EQ(full.headers.value("accept-ranges"), QByteArray("bytes"));

    struct Range {
        QByteArray header;
        int status;
        qint64 first, last;
    };
    // Both ends are inclusive, so "0-9" is ten bytes. "-16" asks for the last 16 bytes, and an end
    // past the file is cut to size - 1. A start equal to the size lies one past the last byte and
    // cannot be met, nor can a reversed range; another unit is answered the same way. The refused
    // rows do not use first and last.
    const Range ranges[] = {
        {"bytes=0-9", 206, 0, 9},
        {"bytes=100-", 206, 100, size - 1},
        {"bytes=-16", 206, size - 16, size - 1},
        {"bytes=10-999999999", 206, 10, size - 1},
        {"bytes=" + QByteArray::number(size) + "-", 416, 0, 0},
        {"bytes=20-10", 416, 0, 0},
        {"lines=1-2", 416, 0, 0},
    };
    for (const Range& r : ranges) {
        const devtest::HttpResult got = devtest::http("GET", QUrl(path), {}, {{"Range", r.header}});
        EXPECT_EQ(got.status, r.status) << r.header.toStdString();
        if (r.status == 206) {
            // The length is last - first + 1 because both ends count: 0 to 9 gives 10.
            EXPECT_EQ(got.body, whole.mid(r.first, r.last - r.first + 1)) << r.header.toStdString();
            EXPECT_EQ(got.headers.value("content-range"),
                      "bytes " + QByteArray::number(r.first) + '-' + QByteArray::number(r.last) + '/' +
                          QByteArray::number(size));
        } else {
            EXPECT_EQ(got.headers.value("content-range"), "bytes */" + QByteArray::number(size));
        }
    }

    // The cover sits at the video's address less ".flv", plus ".jpg".
    const devtest::HttpResult cover = devtest::http("GET", QUrl(path.left(path.size() - 4) + QStringLiteral(".jpg")));
    EXPECT_EQ(cover.status, 200);
    EXPECT_EQ(cover.headers.value("content-type"), QByteArray("image/jpeg"));

    // The database's name, plain or behind encoded dots and slashes, an unknown file and the bare
    // directory all get the same 404, so the reply does not tell which of them exists.
    for (const char* bad : {"/media/vexilon.sqlite", "/media/..%2Fvexilon.sqlite", "/media/%2e%2e%2fvexilon.sqlite",
                            "/media/nothing_here.flv", "/media/"})
        EXPECT_EQ(devtest::http("GET", QUrl(s.base() + QLatin1String(bad))).status, 404) << bad;
}

TEST(DevserverHttp, QueryValueKeepsAmpersandsAndEquals) {
    using vexilon::devserver::parameterValue;
    // The value is not split at "&" or "=". Splitting as for an ordinary query would cut this JSON
    // off after the x.
    EXPECT_EQ(parameterValue("parameter={\"a\":\"x&y=z\"}"), QByteArray("{\"a\":\"x&y=z\"}"));
    // Other fields may stand before the parameter; they are skipped. Without the parameter the
    // result is empty.
    EXPECT_EQ(parameterValue("other=1&parameter=42"), QByteArray("42"));
    EXPECT_EQ(parameterValue("other=1"), QByteArray());
}

TEST(DevserverHttp, SitePagesShowRoomsEscapedAndOnlyPublicVideos) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 demo = s.demoId();
    // The title is put straight into the store, markup included, so any escaping seen on the page
    // was done when the page was built.
    s.server.store().setRoomTitle(demo, QStringLiteral("<script>alert(1)</script>"), QStringLiteral("a & b"));
    const devtest::HttpResult page = devtest::http("GET", QUrl(s.base() + QStringLiteral("/live/") + uid(demo)));
    EXPECT_EQ(page.status, 200);
    const QString html = QString::fromUtf8(page.body);
    // This searches the whole page and not just the title, so a bare script tag in the page's own
    // markup would fail the test too.
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;")));
    EXPECT_TRUE(html.contains(QStringLiteral("a &amp; b")));
    // The demo user has one public and one hidden video.
    const QJsonObject history = s.api(cmd("GetHistoryVideo", {{QStringLiteral("roomid"), uid(demo)}, {QStringLiteral("page"), 1}}));
    for (const QString& key : {QStringLiteral("0"), QStringLiteral("1")}) {
        const QJsonObject e = history.value(key).toObject();
        // Compares two truths: the file name must be on the page if the video is public and must
        // not be there if it is hidden. One check thus covers both videos.
        EXPECT_EQ(html.contains(fileOf(e)), e.value(QStringLiteral("public")).toInt() == 1) << key.toStdString();
    }

    const devtest::HttpResult search = devtest::http("GET", QUrl(s.base() + QStringLiteral("/?room=") + uid(demo)));
    EXPECT_EQ(search.status, 200);  // the redirect is followed to the room page
    EXPECT_TRUE(QString::fromUtf8(search.body).contains(QStringLiteral("&lt;script&gt;")));
    // An unknown room, a name that is no number and a number followed by more text all end in 404,
    // on the room address and on the search alike.
    for (const QString& bad : {QStringLiteral("/live/99999"), QStringLiteral("/live/abc"), QStringLiteral("/?room=1%20OR%201")})
        EXPECT_EQ(devtest::http("GET", QUrl(s.base() + bad)).status, 404) << bad.toStdString();
    EXPECT_EQ(devtest::http("GET", QUrl(s.base() + QStringLiteral("/"))).status, 200);
}

TEST(DevserverHttp, RecordingsCutOffByACrashAreKeptOrDroppedAtTheNextStart) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 demo = s.demoId();
    auto& store = s.server.store();
    const QDir media(s.server.mediaDir());
    // Leaves what a recording without a proper end would: a file on disk and a row that is not
    // ready. With mediaTags at 0 the file holds only the writer's preamble. The tags are audio, 20
    // ms apart.
    auto unfinished = [&](const QString& name, int mediaTags) {
        vexilon::devserver::FlvWriter w;
        w.open(media.filePath(name));
        for (int i = 0; i < mediaTags; ++i) w.write(8, quint32(i * 20), QByteArray("\xaf\x01xyz", 5));
        w.close();
        vexilon::devserver::VideoRecord v;
        v.owner = demo;
        v.file = name;
        v.ready = false;
        store.addVideo(v);
        store.addFile(name, QStringLiteral("video"), demo);
    };
    const QString kept = QStringLiteral("rec_%1_20260101000000_aaaaaa.flv").arg(demo);
    const QString empty = QStringLiteral("rec_%1_20260101000001_bbbbbb.flv").arg(demo);
    unfinished(kept, 3);
    unfinished(empty, 0);
    // Only the two seeded videos count so far, because unready ones are left out.
    EXPECT_EQ(store.videoCount(demo), 2);

    s.server.stop();
    QString error;
    // Starting with the same options brings the server back to the same directory, where it finds
    // the two unready rows. The checks below ask the server for its store again, as the earlier
    // reference belongs to the run that was stopped.
    ASSERT_TRUE(s.server.start(s.options, &error)) << error.toStdString();
    // The recording with three tags became ready and joins the two seeded videos. The one without
    // media is dropped, both its row and its file.
    EXPECT_EQ(s.server.store().videoCount(demo), 3);
    EXPECT_TRUE(s.server.store().videoByFile(kept)->ready);
    EXPECT_FALSE(s.server.store().videoByFile(empty).has_value());
    EXPECT_FALSE(QFile::exists(media.filePath(empty)));
}
