// The room, registration and live servers, driven over the wire with the net/ client.
#include "rtmpclient.h"


// Runs the server inside the test process and drives it over RTMP with real client connections,
// then compares what the clients received with what the server's store holds. A room test signs
// in, takes the answer word and session key from the showLoginLiveMsg call, sends commands and
// watches shared objects such as userlist, talk and videolist change. A live test must first take
// video slot 1 in the room, and only then publish on a second connection. Replies arrive
// asynchronously, so expected changes are awaited with waitFor or waitCall, while checks that
// nothing happened let some time pass first.
TEST(DevserverRoom, SignInAnswersSuccessWithRoomInformationAndFiveObjects) {
    Server s([](ds::Options& o) {
        o.offer.androidVer = QStringLiteral("1.2.0.0");
        // The ampersand has to be escaped in the XML answer and come back unchanged when parsed
        // below.
        o.offer.downloadUrl = QStringLiteral("http://127.0.0.1/a.apk?x=1&y=2");
        o.offer.updateRequest = true;
    });
    ASSERT_TRUE(s.started) << s.startError.toStdString();
    // Taken before the sign-in, so that the server's date can be fenced between two local
    // readings, with one millisecond of slack at the lower end.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    auto c = signIn(s, s.demoId(), demoDigest(), s.demoId());
    const Call* answer = c->find("showLoginLiveMsg");
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->args.size(), 5u);
    EXPECT_EQ(text(answer->args[0]), QStringLiteral("success"));
    EXPECT_EQ(answer->args[1].toNumber(), s.demoId());
    ASSERT_TRUE(answer->args[2].isDate());
    EXPECT_GE(answer->args[2].dateMs(), before - 1);
    EXPECT_LE(answer->args[2].dateMs(), QDateTime::currentMSecsSinceEpoch());
    const QString key = text(answer->args[4]);
    EXPECT_GE(key.size(), 16);
    // The key must be registered for this very user, not merely look like a key.
    EXPECT_TRUE(s.server.sessions().check(s.demoId(), key));

    // The seven elements below the root, each with its inner element.
    std::map<QString, QString> info;
    // The root is depth 1, the named elements are depth 2 and their inner elements depth 3, so an
    // entry is stored under a name such as "ShareUrl/Url".
    QXmlStreamReader xml(text(answer->args[3]));
    int depth = 0;
    QString outer;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (depth == 2) outer = xml.name().toString();
            // readElementText also consumes the inner end tag, so the branch for end elements
            // never sees it and depth is lowered here. Otherwise the next outer element would be
            // counted at depth 3 and its name missed.
            if (depth == 3) info[outer + QLatin1Char('/') + xml.name().toString()] = xml.readElementText(), --depth;
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    EXPECT_FALSE(xml.hasError());
    // Entries are keyed by path, so a repeated element would overwrite its twin and a missing one
    // would leave fewer than seven.
    EXPECT_EQ(info.size(), 7u);
    EXPECT_EQ(info[QStringLiteral("ShareUrl/Url")], s.base() + QStringLiteral("/live/"));
    // Only the Android version was set in the options, so these two must keep their value and not
    // follow it.
    EXPECT_EQ(info[QStringLiteral("ServerVer/Ver")], QStringLiteral("1.1.0.0"));
    EXPECT_EQ(info[QStringLiteral("ServerIPhoneVer/Ver")], QStringLiteral("1.1.0.0"));
    EXPECT_EQ(info[QStringLiteral("ServerAndroid/Ver")], QStringLiteral("1.2.0.0"));
    EXPECT_EQ(info[QStringLiteral("DownloadUrl/Url")], QStringLiteral("http://127.0.0.1/a.apk?x=1&y=2"));
    // Only the presence is checked. count() is used because indexing the map would create the
    // entry.
    EXPECT_TRUE(info.count(QStringLiteral("DownloadIPhoneUrl/Url")));
    EXPECT_EQ(info[QStringLiteral("UpdateRequest/Request")], QStringLiteral("1"));

    // The own userlist slot, the nickname as escaped GBK bytes; the room's title.
    const Value me = c->slot("userlist", QString::number(s.demoId()));
    ASSERT_TRUE(me.isObjectLike());
    EXPECT_EQ(me.get("userid")->toNumber(), s.demoId());
    EXPECT_EQ(text(*me.get("username")), escapedGbk(s.server.store().user(s.demoId())->nick));
    for (const char* k : {"userimage", "money", "vip"}) EXPECT_TRUE(me.get(k) && me.get(k)->isNumber()) << k;
    // The slot's name is taken from the object itself, so the test does not depend on how the
    // server names it.
    const QStringList titleSlots = c->so("title").slotNames();
    ASSERT_FALSE(titleSlots.isEmpty());
    EXPECT_EQ(text(*c->slot("title", titleSlots.first()).get("title")), QStringLiteral("演示直播间"));
    EXPECT_EQ(s.server.rtmp()->memberCount(s.demoId()), 1);
}

TEST(DevserverRoom, SignInRefusals) {
    // Two places are enough to let the owner and one guest in and turn the third user away.
    Server s([](ds::Options& o) { o.roomCapacity = 2; });
    ASSERT_TRUE(s.started);
    const quint32 demo = s.demoId();
    const quint32 other = addUser(s, QStringLiteral("other"), QStringLiteral("pw"));
    const QString digest = demoDigest();

    // One sign-in attempt that must be rejected; what names the row in failure messages.
    struct Rejected {
        const char* what;
        vexilon::amf0::Array args;
        quint32 room;
    };
    // Each row departs from a valid sign-in in one respect: digest, user, argument type, room or
    // key. The upper-case row shows that the digest is compared as lower-case text, and the last
    // row that a digest is not accepted where a session key is due.
    const Rejected rejected[] = {
        {"wrong digest", passwordArgs(demo, ds::passwordDigest(QStringLiteral("nope"))), demo},
        {"upper-case digest", passwordArgs(demo, digest.toUpper()), demo},
        {"unknown user", passwordArgs(99999, digest), demo},
        {"user ID as text", {str(QString::number(demo)), str(digest), Value::boolean(true), Value::boolean(true)}, demo},
        {"no arguments", {}, demo},
        {"no such room", passwordArgs(demo, digest), 424242},
        {"bad session key", {Value::number(demo), Value::string("forged"), Value::boolean(false)}, demo},
        {"digest as session key", {Value::number(demo), str(digest), Value::boolean(false)}, demo},
    };
    for (const Rejected& r : rejected) {
        Client c;
        c.connectTo(roomUrl(s, r.room), r.args);
        ASSERT_TRUE(c.waitAnyStatus()) << r.what;
        // These attempts fail at the connection itself and get no answer call. The cases further
        // down, such as "exist" and "max", do get showLoginLiveMsg, with a word other than
        // "success".
        EXPECT_EQ(c.statuses.first(), QLatin1String(net::kConnectRejected)) << r.what;
        EXPECT_EQ(c.find("showLoginLiveMsg"), nullptr) << r.what;
    }

    auto first = signIn(s, demo, digest, demo, false);
    ASSERT_EQ(answerWord(*first), QStringLiteral("success"));
    auto again = signIn(s, demo, digest, demo, false);
    // The second sign-in of the same user takes no place: the other user still gets in after it
    // although the capacity is 2.
    EXPECT_EQ(answerWord(*again), QStringLiteral("exist"));
    auto second = signIn(s, other, ds::passwordDigest(QStringLiteral("pw")), demo, false);
    EXPECT_EQ(answerWord(*second), QStringLiteral("success"));
    const quint32 third = addUser(s, QStringLiteral("third"), QStringLiteral("pw3"));
    auto full = signIn(s, third, ds::passwordDigest(QStringLiteral("pw3")), demo, false);
    // Owner and guest fill both places, so a correct password no longer helps the third user.
    EXPECT_EQ(answerWord(*full), QStringLiteral("max"));
    EXPECT_EQ(s.server.rtmp()->memberCount(demo), 2);

    // The session key of a sign-in opens a session-key sign-in into another room.
    const QString key = text(second->find("showLoginLiveMsg")->args[4]);
    Client bySession;
    // The false in third place says that the text before it is a session key; password sign-ins
    // carry true there.
    bySession.connectTo(roomUrl(s, other), {Value::number(other), str(key), Value::boolean(false)});
    bySession.waitCall("showLoginLiveMsg");
    EXPECT_EQ(answerWord(bySession), QStringLiteral("success"));
    const QString fresh = text(bySession.find("showLoginLiveMsg")->args.at(4));
    // Signing in by key hands out a new key and ends the old one, so a client must store the key
    // from its latest answer.
    EXPECT_NE(fresh, key);
    EXPECT_TRUE(s.server.sessions().check(other, fresh));
    EXPECT_FALSE(s.server.sessions().check(other, key));

    s.server.rtmp()->setServiceOff(true);
    // This user enters an own room with the right password, so neither capacity nor credentials
    // can explain the refusal.
    auto off = signIn(s, third, ds::passwordDigest(QStringLiteral("pw3")), third, false);
    EXPECT_EQ(answerWord(*off), QStringLiteral("serviceoff"));
}

TEST(DevserverRoom, RegistrationGivesTheNextFreeIdOrFailure) {
    Server s;
    ASSERT_TRUE(s.started);
    const QString url = QStringLiteral("rtmp://127.0.0.1:%1/MobileRegApp").arg(s.server.rtmpPort());
    const QString digest = ds::passwordDigest(QStringLiteral("new password"));
    Client reg;
    // Registration takes only the password digest; the server picks the ID and returns it as the
    // second argument of the answer.
    reg.connectTo(url, {str(digest)});
    const Call* answer = reg.waitCall("showRegMsg");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(text(answer->args[0]), QStringLiteral("success"));
    const auto id = static_cast<quint32>(answer->args.at(1).toNumber());
    EXPECT_EQ(id, s.demoId() + 3);  // after the three seeded accounts
    // The account has to be in the store with this digest by the time the answer arrives, as the
    // sign-in that follows depends on it.
    EXPECT_TRUE(s.server.store().checkPasswordDigest(id, digest));
    auto c = signIn(s, id, digest, id, false);
    EXPECT_EQ(answerWord(*c), QStringLiteral("success"));

    // Too short, wrong case, one character too long, and 32 characters that are not hex digits.
    // Each must be answered with "failure", not left without a reply.
    for (const QString& bad : {QStringLiteral("abc"), digest.toUpper(), digest + QLatin1Char('0'), QString(32, QLatin1Char('g'))}) {
        Client r;
        r.connectTo(url, {str(bad)});
        const Call* a = r.waitCall("showRegMsg");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(text(a->args[0]), QStringLiteral("failure")) << bad.toStdString();
    }
    Client noArg;
    // A number instead of text is refused in the same way as a malformed digest.
    noArg.connectTo(url, {Value::number(5)});
    ASSERT_NE(noArg.waitCall("showRegMsg"), nullptr);
    EXPECT_EQ(text(noArg.find("showRegMsg")->args[0]), QStringLiteral("failure"));
    // The failed attempts created no account: the ID after the successful one is still free.
    EXPECT_FALSE(s.server.store().user(id + 1).has_value());
}

TEST(DevserverRoom, SecondClientSeesChatSlotsTitleAndLocation) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    const quint32 b = addUser(s, QStringLiteral("访客乙"), QStringLiteral("pwb"));
    auto owner = signIn(s, a, demoDigest(), a);
    auto guest = signIn(s, b, ds::passwordDigest(QStringLiteral("pwb")), a);
    ASSERT_EQ(answerWord(*guest), QStringLiteral("success"));
    // The owner learns of the guest by an update of the shared object, which may arrive after the
    // guest's own sign-in has finished.
    ASSERT_TRUE(waitFor([&] { return owner->so("userlist").hasSlot(QString::number(b)); }));
    EXPECT_EQ(text(*owner->slot("userlist", QString::number(b)).get("username")), escapedGbk(QStringLiteral("访客乙")));

    // Chat: the server's identity and time stand in the message.
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    owner->nc.call(QStringLiteral("sendMsg"), {chat(a, QStringLiteral("大家好 [img:3]"))});
    ASSERT_TRUE(waitFor([&] { return guest->so("talk").hasSlot(QStringLiteral("msgList")); }));
    Value msg = guest->slot("talk", QStringLiteral("msgList"));
    EXPECT_EQ(text(*msg.get("_msg")), QStringLiteral("大家好 [img:3]"));
    EXPECT_EQ(msg.get("_userid")->toNumber(), a);
    EXPECT_EQ(text(*msg.get("_nickname")), QStringLiteral("演示用户"));
    EXPECT_EQ(text(*msg.get("_fontWeight")), QStringLiteral("bold"));
    EXPECT_EQ(msg.get("_fontColor")->toNumber(), 0xFF0000);
    // The lower bound is the local time just before sending, again with a millisecond of slack.
    EXPECT_GE(msg.get("_time")->dateMs(), sent - 1);
    // An exact count: adding or dropping a message field fails here, so a change to the message
    // format has to be made knowingly.
    EXPECT_EQ(msg.properties().size(), 12u);

    // A forged sender and an oversized text change nothing.
    guest->nc.call(QStringLiteral("sendMsg"), {chat(a, QStringLiteral("forged"))});
    // One character over the limit, which tests the boundary itself and not just a very long text.
    guest->nc.call(QStringLiteral("sendMsg"), {chat(b, QString(ds::RtmpServices::kMaxMessageLength + 1, QLatin1Char('x')))});
    ASSERT_NE(guest->waitCall("commandNotifyMsg"), nullptr);
    // There is no event to wait for when nothing should change, so a wrong update gets time to
    // reach the owner before the slot is read.
    settle();
    EXPECT_EQ(text(*owner->slot("talk", QStringLiteral("msgList")).get("_msg")), QStringLiteral("大家好 [img:3]"));

    // Private: to the addressee alone, never through talk.
    guest->nc.call(QStringLiteral("sendMsg"), {chat(b, QStringLiteral("悄悄话"), a, true)});
    const Call* priv = owner->waitCall("privateMsgShow");
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(text(*priv->args.at(0).get("_msg")), QStringLiteral("悄悄话"));
    EXPECT_EQ(priv->args.at(0).get("_userid")->toNumber(), b);
    EXPECT_EQ(guest->find("privateMsgShow"), nullptr);
    // The public slot must still hold the earlier message, as a private one written there would
    // reach the whole room.
    EXPECT_EQ(text(*guest->slot("talk", QStringLiteral("msgList")).get("_msg")), QStringLiteral("大家好 [img:3]"));

    // Title: only the owner sets it; both see it.
    guest->nc.call(QStringLiteral("setRoomTitle"), {Value::string("guest title"), Value::string("")});
    // The quotes and the SQL fragment must come back exactly as sent, both from the shared object
    // and from the store.
    const QString title = QStringLiteral("今晚'直播\"); DROP TABLE rooms; --");
    owner->nc.call(QStringLiteral("setRoomTitle"), {str(title), Value::string("desc")});
    ASSERT_TRUE(waitFor([&] {
        const QStringList names = guest->so("title").slotNames();
        return !names.isEmpty() && text(*guest->slot("title", names.first()).get("title")) == title;
    }));
    EXPECT_EQ(s.server.store().room(a).title, title);
    EXPECT_EQ(s.server.store().room(a).describe, QStringLiteral("desc"));

    // Video slots and the refusal codes.
    owner->nc.call(QStringLiteral("applyLive"), {Value::number(a), Value::number(1)});
    ASSERT_TRUE(waitFor([&] { return guest->so("videolist").hasSlot(QStringLiteral("1")); }));
    Value v1 = guest->slot("videolist", QStringLiteral("1"));
    EXPECT_EQ(v1.get("userid")->toNumber(), a);
    EXPECT_EQ(v1.get("opuserid")->toNumber(), a);
    EXPECT_TRUE(v1.get("date")->isDate());
    // A request for a video slot, the client that sends it and the error code it must get.
    struct Refusal {
        Client* who;
        quint32 user;
        int slot;
        int code;
    };
    // In order: a slot number that does not exist, a second slot for a user who already has one, a
    // slot held by someone else, and a request in another user's name.
    const Refusal refusals[] = {
        {guest.get(), b, 7, ds::kErrVideoId}, {owner.get(), a, 2, ds::kErrHasPlay},
        {guest.get(), b, 1, ds::kErrOtherUser}, {guest.get(), a, 2, ds::kErrOutRoom},
    };
    for (const Refusal& r : refusals) {
        // The number of errors so far is the index of the next one. Without it, the wait would be
        // satisfied by an error from an earlier row.
        const int n = r.who->count("applyLiveError");
        r.who->nc.call(QStringLiteral("applyLive"), {Value::number(r.user), Value::number(r.slot)});
        const Call* err = r.who->waitCall("applyLiveError", n);
        ASSERT_NE(err, nullptr) << r.code;
        EXPECT_EQ(err->args.at(0).toNumber(), r.code);
    }
    // The call names the true holder and slot but comes from the guest; the sender decides, so
    // slot 1 stays taken.
    guest->nc.call(QStringLiteral("stopLive"), {Value::number(a), Value::number(1)});  // not the guest's
    settle();
    EXPECT_EQ(s.server.rtmp()->videoSlotHolder(a, 1), a);
    owner->nc.call(QStringLiteral("stopLive"), {Value::number(a), Value::number(1)});
    // A released slot is not removed: it stays in videolist with userid 0 and names its last
    // holder in olduser.
    ASSERT_TRUE(waitFor([&] { return guest->slot("videolist", QStringLiteral("1")).get("userid")->toNumber() == 0; }));
    EXPECT_EQ(guest->slot("videolist", QStringLiteral("1")).get("olduser")->toNumber(), a);
    const int n = guest->count("applyLiveError");
    // Slot 1 is free at this point, so kErrRank is about who asks, not about the slot being busy.
    // The same guest gets slot 2 right after.
    guest->nc.call(QStringLiteral("applyLive"), {Value::number(b), Value::number(1)});
    ASSERT_NE(guest->waitCall("applyLiveError", n), nullptr);
    EXPECT_EQ(guest->find("applyLiveError", n)->args.at(0).toNumber(), ds::kErrRank);
    guest->nc.call(QStringLiteral("applyLive"), {Value::number(b), Value::number(2)});
    ASSERT_TRUE(waitFor([&] { return owner->so("videolist").hasSlot(QStringLiteral("2")); }));
    EXPECT_EQ(owner->slot("videolist", QStringLiteral("2")).get("userid")->toNumber(), b);

    // Location.
    const Value gps = Value::object({{"_userid", Value::number(b)}, {"_latitude", Value::number(31.2)},
                                     {"_longitude", Value::number(121.5)}, {"_speed", Value::number(1.5)}});
    guest->nc.call(QStringLiteral("setUserGps"), {gps});
    ASSERT_TRUE(waitFor([&] { return owner->so("gps").hasSlot(QString::number(b)); }));
    EXPECT_EQ(owner->slot("gps", QString::number(b)).get("_latitude")->toNumber(), 31.2);
    EXPECT_EQ(owner->slot("gps", QString::number(b)).get("userid")->toNumber(), b);
    // A position sent in the owner's name must not create a slot for the owner.
    guest->nc.call(QStringLiteral("setUserGps"), {Value::object({{"_userid", Value::number(a)}, {"_latitude", Value::number(1)}})});
    settle();
    EXPECT_FALSE(owner->so("gps").hasSlot(QString::number(a)));

    // Leaving: the others are told, the slots go.
    guest->nc.close();
    const Call* left = owner->waitCall("commandUserLeaveRoom");
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->args.at(0).toNumber(), b);
    ASSERT_TRUE(waitFor([&] { return !owner->so("userlist").hasSlot(QString::number(b)); }));
    // The two objects treat a departure differently: the userlist slot disappears, while the video
    // slot stays and is set back to user 0.
    EXPECT_EQ(owner->slot("videolist", QStringLiteral("2")).get("userid")->toNumber(), 0);
    EXPECT_EQ(s.server.rtmp()->memberCount(a), 1);
}

TEST(DevserverRoom, ProfileChangesAreCheckedAndAnsweredInGbk) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    auto c = signIn(s, a, demoDigest(), a);
    // Builds a complete record, so that the cases differ only in ID, nickname and age.
    auto profile = [&](quint32 id, const QString& nick, const QString& age = QString()) {
        return Value::object({{"_userImage", Value::number(0)}, {"_userid", Value::number(id)}, {"_username", str(nick)},
                              {"_password", Value::string("")}, {"_session", Value::string("")},
                              {"_country", Value::string("中国")}, {"_province", Value::string("")},
                              {"_city", str(QStringLiteral("上海"))}, {"_age", str(age)},
                              {"_email", Value::string("a@b.c")}, {"_qq", Value::number(12345)}});
    };
    // One profile change and whether the server should take it.
    struct Case {
        const char* what;
        Value record;
        bool accepted;
    };
    const QString sqlNick = QStringLiteral("x');DROP TABLE users");
    // Emoji and Hangul have no GBK code, and nicknames go to clients as GBK bytes, so these are
    // refused. The SQL text is ordinary characters and must be accepted and stored as it is. The
    // accepted rows stand last, so the final state comes from the last of them.
    const Case cases[] = {
        {"emoji nickname", profile(a, QStringLiteral("笑😀")), false},
        {"Hangul nickname", profile(a, QStringLiteral("한국")), false},
        {"empty nickname", profile(a, QString()), false},
        {"someone else", profile(a + 1, QStringLiteral("hijack")), false},
        {"bad age", profile(a, QStringLiteral("ok"), QStringLiteral("old")), false},
        {"SQL in nickname", profile(a, sqlNick, QStringLiteral("30")), true},
        {"Chinese nickname", profile(a, QStringLiteral("新名字"), QStringLiteral("30")), true},
    };
    int answers = 0;
    for (const Case& k : cases) {
        c->nc.call(QStringLiteral("setUserInfo"), {k.record});
        // Each call, accepted or not, must give exactly one answer, so the running number picks
        // the answer that belongs to this row.
        const Call* answer = c->waitCall("modifyCallBack", answers++);
        ASSERT_NE(answer, nullptr) << k.what;
        // 100 means accepted. Comparing it with the expectation catches both a wrong refusal and a
        // wrong acceptance.
        EXPECT_EQ(answer->args.at(0).toNumber() == 100, k.accepted) << k.what << " " << unescapeGbk(text(answer->args.at(1))).toStdString();
        const QString flagText = text(answer->args.at(1));
        // Message texts go out as percent-escaped GBK bytes for refusals as well as for successes.
        EXPECT_TRUE(flagText.startsWith(QLatin1Char('%'))) << k.what;
        EXPECT_FALSE(unescapeGbk(flagText).isEmpty()) << k.what;
        if (k.accepted) {
            EXPECT_EQ(s.server.store().user(a)->nick, text(*k.record.get("_username"))) << k.what;
        }
    }
    // The refused change in another user's name left that seeded account's nickname as it was.
    EXPECT_EQ(s.server.store().user(a + 1)->nick, QStringLiteral("小明"));
    const auto stored = s.server.store().user(a);
    EXPECT_EQ(stored->city, QStringLiteral("上海"));
    // The number was sent as an AMF number and is stored as plain digits, without a decimal part.
    EXPECT_EQ(stored->qq, QStringLiteral("12345"));
    EXPECT_EQ(stored->age, QStringLiteral("30"));
    // The change must also reach the room's userlist without a new sign-in; the last accepted
    // nickname is the one to wait for.
    ASSERT_TRUE(waitFor([&] {
        return text(*c->slot("userlist", QString::number(a)).get("username")) == escapedGbk(QStringLiteral("新名字"));
    }));
    // The HTTP side must show the same profile, as plain text and not as escaped GBK.
    const QJsonObject shown = s.api(QJsonObject{{QStringLiteral("Tag"), QStringLiteral("ShowUserInfo")},
                                                {QStringLiteral("user_id"), QString::number(a)}});
    EXPECT_EQ(shown.value(QStringLiteral("nick")).toString(), QStringLiteral("新名字"));
    EXPECT_EQ(shown.value(QStringLiteral("city")).toString(), QStringLiteral("上海"));
}

TEST(DevserverRoom, CoverIsSetOnlyFromTheOwnersUpload) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    const quint32 b = addUser(s, QStringLiteral("b"), QStringLiteral("pwb"));
    QTemporaryDir tmp;
    QString error;
    ASSERT_TRUE(ds::writeTestJpeg(tmp.filePath(QStringLiteral("c.jpg")), 64, 48, 2, &error));
    QFile f(tmp.filePath(QStringLiteral("c.jpg")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray jpeg = f.readAll();
    // The reply body of an upload is the stored file's name, which setCover then takes as its
    // argument.
    const QString coverA = QString::fromLatin1(s.upload(ds::kCoverUploadPath, QString::number(a), jpeg).body);
    const QString coverB = QString::fromLatin1(s.upload(ds::kCoverUploadPath, QString::number(b), jpeg).body);
    ASSERT_TRUE(coverA.startsWith(QStringLiteral("cover_")));

    auto owner = signIn(s, a, demoDigest(), a, false);
    auto guest = signIn(s, b, ds::passwordDigest(QStringLiteral("pwb")), a, false);
    // A valid cover uploaded by someone else, a path leading out of the folder, and an image the
    // owner did not upload. Each must bring a notice and leave the cover alone.
    for (const QString& name : {coverB, QStringLiteral("../vexilon.sqlite"), QStringLiteral("default_cover.jpg")}) {
        // Counted before the call so that the wait is for a new notice, not one from the previous
        // name.
        const int n = owner->count("commandNotifyMsg");
        owner->nc.call(QStringLiteral("setCover"), {str(name)});
        EXPECT_NE(owner->waitCall("commandNotifyMsg", n), nullptr) << name.toStdString();
    }
    // The guest did upload this file, so the refusal here comes from the room belonging to someone
    // else.
    guest->nc.call(QStringLiteral("setCover"), {str(coverB)});  // not the guest's room
    EXPECT_NE(guest->waitCall("commandNotifyMsg"), nullptr);
    // Checked before the valid call, when a single accepted name above would already have filled
    // it.
    EXPECT_TRUE(s.server.store().room(a).cover.isEmpty());
    owner->nc.call(QStringLiteral("setCover"), {str(coverA)});
    // No reply is awaited for a success; the change is seen in the store.
    EXPECT_TRUE(waitFor([&] { return s.server.store().room(a).cover == coverA; }));
}

TEST(DevserverLive, PublishIsRecordedAndBecomesTheOwnersVideo) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    auto room = signIn(s, a, demoDigest(), a);
    const QString key = text(room->find("showLoginLiveMsg")->args[4]);
    const QString liveUrl = QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(s.server.rtmpPort());

    // Without video slot 1 the publish is refused.
    {
        Client live;
        live.connectTo(liveUrl, {Value::boolean(true), Value::string("IOS")});
        ASSERT_TRUE(live.waitStatus(net::kConnectSuccess));
        EXPECT_NE(live.waitCall("onBWDone"), nullptr);
        net::NetStream stream(&live.nc);
        QStringList codes;
        QObject::connect(&stream, &net::NetStream::netStatus, [&](const QString& code, const Value&) { codes << code; });
        stream.publish(QString::number(a));
        ASSERT_TRUE(waitFor([&] { return !codes.isEmpty(); }));
        EXPECT_EQ(codes.first(), QLatin1String(net::kPublishBadName));
        // A refused publish must not announce a recording name either.
        EXPECT_EQ(live.find("recoedpathmsg"), nullptr);
    }

    room->nc.call(QStringLiteral("applyLive"), {Value::number(a), Value::number(1)});
    // The slot must be held before publishing starts. It is requested on another connection, so
    // without this wait the publish could overtake it and be refused like the one above.
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->videoSlotHolder(a, 1) == a; }));
    Client live;
    live.connectTo(liveUrl, {Value::boolean(true), Value::string("Android"), str(key)});
    ASSERT_TRUE(live.waitStatus(net::kConnectSuccess));
    net::NetStream stream(&live.nc);
    QStringList codes;
    QObject::connect(&stream, &net::NetStream::netStatus, [&](const QString& code, const Value&) { codes << code; });
    stream.publish(QString::number(a));
    ASSERT_TRUE(waitFor([&] { return codes.contains(QLatin1String(net::kPublishStart)); }));
    const Call* path = live.waitCall("recoedpathmsg");
    ASSERT_NE(path, nullptr);
    // The server chooses the file name. It is the handle for the snapshot upload, the file on disk
    // and the title set at the end.
    const QString recording = text(path->args.at(0));
    ASSERT_TRUE(recording.endsWith(QStringLiteral(".flv")));
    EXPECT_EQ(s.server.rtmp()->runningRecordings(), 1);

    // A second publisher for the same user is refused while the first runs.
    {
        Client intruder;
        intruder.connectTo(liveUrl, {Value::boolean(true), Value::string("IOS")});
        ASSERT_TRUE(intruder.waitStatus(net::kConnectSuccess));
        net::NetStream other(&intruder.nc);
        QStringList otherCodes;
        QObject::connect(&other, &net::NetStream::netStatus, [&](const QString& code, const Value&) { otherCodes << code; });
        other.publish(QString::number(a));
        ASSERT_TRUE(waitFor([&] { return !otherCodes.isEmpty(); }));
        EXPECT_EQ(otherCodes.first(), QLatin1String(net::kPublishBadName));
    }

    // The snapshot goes to the recording's cover.
    QTemporaryDir tmp;
    QString error;
    ASSERT_TRUE(ds::writeTestJpeg(tmp.filePath(QStringLiteral("s.jpg")), 64, 48, 4, &error));
    QFile snap(tmp.filePath(QStringLiteral("s.jpg")));
    ASSERT_TRUE(snap.open(QIODevice::ReadOnly));
    const QByteArray jpeg = snap.readAll();
    // The upload is tied to the recording by its name, and a body of "null" would mean that it was
    // not taken.
    EXPECT_NE(s.upload(ds::kSnapshotUploadPath, recording, jpeg).body, QByteArray("null"));

    // Media: a metadata frame, then alternating video and audio tags.
    stream.sendMetaData(Value::ecmaArray({{"width", Value::number(160)}, {"height", Value::number(120)}}));
    // The length is given explicitly because the data contains zero bytes, at the first of which a
    // plain C string would end.
    const QByteArray avcHeader("\x17\x00\x00\x00\x00\x01\x42\x00\x0a\xff\xe1\x00\x04\x67\x42\x00\x0a\x01\x00\x04\x68\xce\x3c\x80", 24);
    stream.sendVideo(0, avcHeader, true);
    stream.sendAudio(0, QByteArray("\xaf\x00\x12\x08", 4));
    // Sends one video and one audio tag, both stamped i * 100 ms: pair 7 is at 700. Every tenth
    // pair is sent as a key frame, with its first byte and the last argument changing together.
    const auto sendPair = [&](int i) {
        stream.sendVideo(i * 100, QByteArray(i % 10 == 0 ? "\x17\x01" : "\x27\x01", 2) + QByteArray(40, char(i)), i % 10 == 0);
        stream.sendAudio(i * 100, QByteArray("\xaf\x01", 2) + QByteArray(20, char(i)));
    };
    for (int i = 1; i <= 19; ++i) sendPair(i);
    settle(300);
    // "stopLive" reaches the room before the stream's last tags reach the live server: they
    // still belong to the recording, which ends when the publisher closes its stream.
    room->nc.call(QStringLiteral("stopLive"), {Value::number(a), Value::number(1)});
    settle(100);
    // Sent after "stopLive" on purpose: the totals of 21 and the last timestamp of 2000 below come
    // out only if this pair is still recorded.
    sendPair(20);
    settle(100);
    EXPECT_EQ(s.server.rtmp()->runningRecordings(), 1);
    stream.close();
    // The file is read only after the recording has ended, since its contents are not final before
    // that.
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->runningRecordings() == 0; }));

    // The file: FLV header, our metadata with the duration, the 42 media tags in order.
    QFile flv(QDir(s.server.mediaDir()).filePath(recording));
    ASSERT_TRUE(flv.open(QIODevice::ReadOnly));
    const QByteArray bytes = flv.readAll();
    ASSERT_TRUE(bytes.startsWith(QByteArray("FLV\x01\x05", 5)));
    // The FLV header takes 9 bytes and the empty first tag-size field 4, so the first tag starts
    // at 13.
    qsizetype pos = 13;
    int audio = 0, video = 0;
    quint32 lastTs = 0;
    while (pos + 11 <= bytes.size()) {
        // Goes through unsigned char because plain char may be signed, and bytes from 0x80 up
        // would then spoil the sums.
        const auto b = [&](qsizetype i) { return static_cast<quint32>(static_cast<unsigned char>(bytes[pos + i])); };
        const quint32 type = b(0), size = (b(1) << 16) | (b(2) << 8) | b(3);
        // FLV stores the lower 24 bits of the timestamp first and the top 8 bits in a fourth byte.
        // For 2000, which is 0x7D0, the bytes are 00 07 D0 and then 00.
        const quint32 ts = (b(4) << 16) | (b(5) << 8) | b(6) | (b(7) << 24);
        // Fatal, because the reads below would run past the end of the data if a size field were
        // wrong.
        ASSERT_LE(pos + 11 + size + 4, bytes.size());
        const qsizetype after = pos + 11 + size;
        const quint32 prev = (quint32(uchar(bytes[after])) << 24) | (quint32(uchar(bytes[after + 1])) << 16) |
                             (quint32(uchar(bytes[after + 2])) << 8) | quint32(uchar(bytes[after + 3]));
        // Each tag is followed by its full length, header included: an audio tag with 22 bytes of
        // data must be followed by 33.
        EXPECT_EQ(prev, 11 + size);
        // Equal values are allowed, since the two tags of a pair share one timestamp.
        EXPECT_GE(ts, lastTs);
        lastTs = ts;
        // Types 8 and 9 are audio and video. The metadata tag has another type and enters neither
        // count.
        audio += type == 8;
        video += type == 9;
        pos = after + 4;
    }
    // The walk must end exactly at the end of the file, which rules out a cut-off tag or stray
    // bytes.
    EXPECT_EQ(pos, bytes.size());
    // One tag sent at time 0 plus the 20 pairs; the same sum holds for audio.
    EXPECT_EQ(video, 21);
    EXPECT_EQ(audio, 21);
    EXPECT_EQ(lastTs, 2000u);

    // It is the owner's stored video now, with the snapshot as its cover; the owner names it.
    const QJsonObject history = s.api(QJsonObject{{QStringLiteral("Tag"), QStringLiteral("GetHistoryVideo")},
                                                  {QStringLiteral("roomid"), QString::number(a)},
                                                  {QStringLiteral("page"), 1}});
    const QString videoPath = history.value(QStringLiteral("0")).toObject().value(QStringLiteral("path")).toString();
    EXPECT_TRUE(videoPath.endsWith(QLatin1Char('/') + recording)) << videoPath.toStdString();
    // The cover shares the recording's name with the four characters of ".flv" replaced. Its bytes
    // must equal the uploaded snapshot, so a generated picture would not pass.
    EXPECT_EQ(devtest::http("GET", QUrl(videoPath.left(videoPath.size() - 4) + QStringLiteral(".jpg"))).body, jpeg);
    // Naming the video goes through the HTTP API with the session key from the room sign-in; 100
    // is the flag for success.
    EXPECT_EQ(devtest::flag(s.api(QJsonObject{{QStringLiteral("Tag"), QStringLiteral("RecordInfoNew")},
                                              {QStringLiteral("videoname"), recording},
                                              {QStringLiteral("uin"), QString::number(a)},
                                              {QStringLiteral("sessionkey"), key},
                                              {QStringLiteral("title"), QStringLiteral("第一场")}})),
              100);
    EXPECT_EQ(s.server.store().videoByFile(recording)->title, QStringLiteral("第一场"));
}

// A real publisher: ffmpeg streams a stored video; the recording must play back.
TEST(DevserverLive, FfmpegPublishIsRecordedPlayably) {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    // Missing tools fail the test instead of skipping it, so a machine without them cannot pass
    // unnoticed.
    ASSERT_FALSE(ffmpeg.isEmpty() || ffprobe.isEmpty()) << "ffmpeg and ffprobe are needed for this test";
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    auto room = signIn(s, a, demoDigest(), a);
    room->nc.call(QStringLiteral("applyLive"), {Value::number(a), Value::number(1)});
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->videoSlotHolder(a, 1) == a; }));

    QTemporaryDir tmp;
    const QString source = tmp.filePath(QStringLiteral("src.flv"));
    QString error;
    ASSERT_TRUE(ds::writeTestVideo(source, 2.0, 2, &error)) << error.toStdString();
    QProcess publisher;
    // The streams are copied without re-encoding, so the recording should hold the source's own
    // frames. The -rtmp_conn values append a true and two strings to the connect call, the same
    // arguments the hand-driven publisher above passes.
    publisher.start(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                             QStringLiteral("-i"), source, QStringLiteral("-c"), QStringLiteral("copy"),
                             QStringLiteral("-rtmp_conn"), QStringLiteral("B:1 S:Android S:") + sessionKeyOf(*room),
                             QStringLiteral("-f"), QStringLiteral("flv"),
                             QStringLiteral("rtmp://127.0.0.1:%1/MobileLive/%2").arg(s.server.rtmpPort()).arg(a)});
    // The server lives in this process, so the wait goes through waitFor; waitForFinished would
    // block this thread's event loop while ffmpeg needs its answers.
    ASSERT_TRUE(waitFor([&] { return publisher.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(publisher.exitCode(), 0) << publisher.readAllStandardError().toStdString();
    // No "stopLive" is sent here: the end of the publisher alone must finish the recording.
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->runningRecordings() == 0; }));

    const QJsonObject history = s.api(QJsonObject{{QStringLiteral("Tag"), QStringLiteral("GetHistoryVideo")},
                                                  {QStringLiteral("roomid"), QString::number(a)},
                                                  {QStringLiteral("page"), 1}});
    const QString path = history.value(QStringLiteral("0")).toObject().value(QStringLiteral("path")).toString();
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    // The name carries the user's ID after "rec_", which ties the first history entry to this
    // publisher.
    ASSERT_TRUE(name.startsWith(QStringLiteral("rec_%1_").arg(a))) << path.toStdString();
    QProcess probe;
    // With -count_frames ffprobe reads the streams through and counts, so the result does not rest
    // on what the file's metadata claims.
    probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                          QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,nb_read_frames:format=duration"),
                          QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"),
                          QDir(s.server.mediaDir()).filePath(name)});
    ASSERT_TRUE(waitFor([&] { return probe.state() == QProcess::NotRunning; }, 20000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QStringLiteral("codec_name=h264"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("codec_name=aac"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("nb_read_frames=20"))) << out.toStdString();
    const QRegularExpression duration(QStringLiteral("duration=([0-9.]+)"));
    const auto m = duration.match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    // The source lasts 2.0 seconds; the margin of 0.3 leaves room for how the two streams end.
    EXPECT_NEAR(m.captured(1).toDouble(), 2.0, 0.3);
    // Without a snapshot the recording still has a cover to show.
    EXPECT_EQ(devtest::http("GET", QUrl(path.left(path.size() - 4) + QStringLiteral(".jpg"))).status, 200);
}

TEST(DevserverLive, StoppingBeforeAnyMediaKeepsNoVideo) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    // Accounts can have stored videos from the start, so the final check compares with this count
    // and not with zero.
    const int before = s.server.store().videoCount(a);
    auto room = signIn(s, a, demoDigest(), a);
    room->nc.call(QStringLiteral("applyLive"), {Value::number(a), Value::number(1)});
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->videoSlotHolder(a, 1) == a; }));
    Client live;
    live.connectTo(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(s.server.rtmpPort()),
                   {Value::boolean(true), Value::string("IOS"), str(sessionKeyOf(*room))});
    ASSERT_TRUE(live.waitStatus(net::kConnectSuccess));
    net::NetStream stream(&live.nc);
    stream.publish(QString::number(a));
    const Call* path = live.waitCall("recoedpathmsg");
    ASSERT_NE(path, nullptr);
    const QString recording = text(path->args.at(0));
    // The store has an entry as soon as publishing begins, before any media. Stopping therefore
    // has something to remove again.
    ASSERT_TRUE(s.server.store().videoByFile(recording).has_value());
    // Unlike in the test with media, the publisher keeps its stream open, and the release of the
    // slot alone has to end the recording.
    room->nc.call(QStringLiteral("stopLive"), {Value::number(a), Value::number(1)});
    ASSERT_TRUE(waitFor([&] { return s.server.rtmp()->runningRecordings() == 0; }));
    // Entry and file must both go; either one left alone would be a video without a file or a file
    // nobody lists.
    EXPECT_FALSE(s.server.store().videoByFile(recording).has_value());
    EXPECT_FALSE(QFile::exists(QDir(s.server.mediaDir()).filePath(recording)));
    EXPECT_EQ(s.server.store().videoCount(a), before);
    // The live connection was closed with the slot.
    EXPECT_TRUE(live.waitStatus(net::kConnectClosed));
}

TEST(DevserverRoom, MalformedCallsChangeNothingAndTheRoomKeepsWorking) {
    Server s;
    ASSERT_TRUE(s.started);
    const quint32 a = s.demoId();
    auto c = signIn(s, a, demoDigest(), a);
    const auto profileBefore = s.server.store().user(a);
    const auto roomBefore = s.server.store().room(a);
    // An object wrapped 30 times over through its _userid field, so code that expects a number
    // there meets a deep structure.
    const Value deep = [] {
        Value v = Value::object({{"x", Value::number(1)}});
        for (int i = 0; i < 30; ++i) v = Value::object({{"_userid", v}, {"_msg", Value::number(i)}});
        return v;
    }();
    // Wrong counts, wrong types and near misses: a NaN, a number far beyond the ID range, an ID or
    // slot as text, a fractional ID and slot, and the right values packed into an array.
    const std::vector<vexilon::amf0::Array> argLists = {
        {},
        {Value::null()},
        {Value::number(std::nan(""))},
        {Value::number(1e300), Value::number(-1)},
        {Value::string("x"), Value::number(3)},
        {Value::strictArray({Value::number(a), Value::number(1)})},
        {deep},
        {Value::object({{"_userid", Value::string("10000")}, {"_username", Value::string("n")}})},
        {Value::object({{"_userid", Value::number(a + 0.5)}, {"_username", Value::string("n")}})},
        {Value::number(a), Value::string("1")},
        {Value::number(a), Value::number(1.5)},
        {Value::boolean(true), Value::boolean(true)},
    };
    // Ten names times twelve argument lists make 120 calls. The last three names are not room
    // commands: one is unknown and two belong to the RTMP protocol itself.
    for (const char* method : {"sendMsg", "applyLive", "stopLive", "setRoomTitle", "setCover", "setUserInfo",
                               "setUserGps", "noSuchMethod", "connect", "_result"})
        for (const auto& args : argLists) c->nc.call(QLatin1String(method), args);
    // Nothing is expected to change, so the calls get time to be handled before the state is
    // compared.
    settle(300);
    EXPECT_EQ(s.server.store().user(a)->nick, profileBefore->nick);
    EXPECT_EQ(s.server.store().room(a).title, roomBefore.title);
    // A holder of 0 means that the slot is free; no malformed request may have taken one.
    for (int slot = 1; slot <= ds::RtmpServices::kVideoSlots; ++slot) EXPECT_EQ(s.server.rtmp()->videoSlotHolder(a, slot), 0u);
    EXPECT_FALSE(c->so("gps").hasSlot(QString::number(a)));
    EXPECT_FALSE(c->so("talk").hasSlot(QStringLiteral("msgList")));

    // A valid message on the same connection shows that the calls neither closed it nor left the
    // room unable to answer.
    c->nc.call(QStringLiteral("sendMsg"), {chat(a, QStringLiteral("still here"))});
    ASSERT_TRUE(waitFor([&] { return c->so("talk").hasSlot(QStringLiteral("msgList")); }));
    EXPECT_EQ(text(*c->slot("talk", QStringLiteral("msgList")).get("_msg")), QStringLiteral("still here"));
}
