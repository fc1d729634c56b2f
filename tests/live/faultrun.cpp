// Long runs of the broadcast against the development back end, not part of the test suite
// (scripts/live-congestion.sh and scripts/live-soak.sh run them):
//
//   --congestion [--throttle-seconds N] [--recover-seconds N] [--throttle-percent P]
//       publishes through the fault proxy: first unthrottled (to measure the stream's own
//       rate), then with the uplink throttled to P % of it (75), then unthrottled.
//   --soak [--minutes N]
//       broadcasts for N minutes (30) while a second user chats once a second.
//
// Both use the application's own parts: the session client, the broadcast controller with
// the real live link, encoder and uploader, the test-pattern camera and the tone microphone,
// and the room chat model. Figures go to standard output.
#include <QCommandLineParser>
#include <functional>
#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <cstdio>

#include <vexilon/chat/roomchat.h>
#include <vexilon/core/chatactionevent.h>
#include <vexilon/core/roomchatmsgevent.h>
#include <vexilon/live/livecontroller.h>
#include <vexilon/live/liveparts_real.h>
#include <vexilon/media/capturesettings.h>
#include <vexilon/media/mediaencoder.h>
#include <vexilon/media/sources.h>
#include <vexilon/session/chatclass.h>

#include "e2e_support.h"
#include "faultproxy.h"

using namespace vexilon;
using State = live::LiveController::State;

namespace {

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// A field of /proc/self/status in MiB: "VmRSS:" (resident), "RssAnon:" (the resident
// memory that is not file-backed: heap and stacks, which a machine short of memory cannot
// take back without swap, so it shows a leak even when file pages come and go).
double residentMiB(const char* field = "VmRSS:")
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The stream times (ms) of a recording's audio frames, as ffprobe reads them.
QList<quint32> recordedAudioTimes(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                        QStringLiteral("a"), QStringLiteral("-show_entries"), QStringLiteral("packet=pts"),
                                        QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    p.waitForFinished(60000);
    QList<quint32> times;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            times << quint32(line.trimmed().toULongLong());
    return times;
}

// Where the encoded audio frames that the recording lacks were: their stream times (the
// recording's clock starts at the stream's first tag, which is at 0 for a new stream).
QString missingAudio(QList<quint32> encoded, QList<quint32> recorded)
{
    std::sort(encoded.begin(), encoded.end());
    std::sort(recorded.begin(), recorded.end());
    QStringList missing;
    int n = 0;
    auto r = recorded.cbegin();
    for (quint32 t : encoded) {
        while (r != recorded.cend() && *r + 1 < t)
            ++r;
        if (r != recorded.cend() && *r <= t + 1) {
            ++r;
            continue;
        }
        if (++n <= 40)
            missing << QString::number(t);
    }
    return QStringLiteral("%1 missing at ms %2; encoded %3..%4, recorded %5..%6")
        .arg(n).arg(missing.join(u' '))
        .arg(encoded.isEmpty() ? 0 : encoded.first()).arg(encoded.isEmpty() ? 0 : encoded.last())
        .arg(recorded.isEmpty() ? 0 : recorded.first()).arg(recorded.isEmpty() ? 0 : recorded.last());
}

struct Run {
    e2e::DevServer server;
    e2e::FaultProxy liveProxy;
    session::ChatClass* chat = session::ChatClass::getInstance();
    std::unique_ptr<live::LiveController> c;
    quint64 audioEncoded = 0;        // audio frames, the AAC configuration not among them
    QList<quint32> audioEncodedTimes;  // their stream times

    bool start()
    {
        media::MediaDevices::setMode(media::MediaDevices::Mode::Simulated);
        if (!server.start() || !liveProxy.listen(server.rtmpPort)) {
            say(QStringLiteral("FAIL: the development back end or the proxy did not start"));
            return false;
        }
        chat->setLiveQuality(3);
        if (!e2e::signIn(chat, server, QStringLiteral("rtmp://127.0.0.1:%1/MobileLiveRoom").arg(server.rtmpPort))) {
            say(QStringLiteral("FAIL: no sign-in"));
            return false;
        }
        c = std::make_unique<live::LiveController>(live::applicationParts());
        c->setLiveApp(QStringLiteral("rtmp://127.0.0.1:%1/MobileLive").arg(liveProxy.port()));
        c->setUploadUrl(QStringLiteral("http://127.0.0.1:%1/Mobile/upload_recordsnap.php").arg(server.httpPort));
        c->setPreviewArea(QSizeF(320, 460));
        c->addListener();
        c->PreviewCam();
        c->btFuncLiveHandle();
        if (!QTest::qWaitFor([&] { return c->state() == State::Broadcasting; }, 15000)) {
            say(QStringLiteral("FAIL: not broadcasting"));
            return false;
        }
        // ffprobe counts frames: the configuration tag (AAC packet type 0) is none.
        QObject::connect(c->encoder(), &media::MediaEncoder::audioTag, c.get(), [this](quint32 ts, const QByteArray& body) {
            if (body.size() > 1 && body.at(1) == 0)
                return;
            ++audioEncoded;
            audioEncodedTimes << ts;
        });
        return true;
    }

    QString recording() const { return QDir(server.mediaDir()).filePath(c->snapPath()); }

    // Stops and waits for the back end to finish the file; its ffprobe summary. The file
    // grows while the stream is on and is complete once the back end has put the seek index
    // in front: a file probed before that lacks the tags still on their way.
    e2e::Recording stop()
    {
        c->btFuncLiveHandle();
        if (!QTest::qWaitFor([&] { return e2e::finishedRecording(recording()); }, 15000))
            say(QStringLiteral("  the back end did not finish the recording within 15 s"));
        return e2e::summarise(e2e::probe(recording()));
    }
};

int congestion(int throttleS, int recoverS, int throttlePercent)
{
    Run run;
    if (!run.start())
        return 1;
    auto& c = *run.c;
    QTest::qWait(10000);
    const qint64 freeBytes = run.liveProxy.uplinkBytes();
    const qint64 rate = freeBytes / 10;  // bytes per second, headers included
    // Below the stream's rate (and far below the class's 40000 B/s), yet at three quarters
    // above what the sound and the key frames need, which are never dropped: the inter
    // frames must go. A link below that need cannot keep any delay bound.
    const qint64 throttle = rate * throttlePercent / 100;
    say(QStringLiteral("unthrottled 10 s: %1 B/s through the proxy; throttling to %2 B/s for %3 s")
            .arg(rate).arg(throttle).arg(throttleS));
    // The send queue's drops (a slow network) apart from the encoder's (a busy machine).
    auto queueDrops = [&c] { return c.link() ? c.link()->stats().videoFramesDropped : 0; };
    const quint64 droppedBefore = c.droppedFrames();
    const quint64 delayBefore = c.maxSendDelayMs();
    run.liveProxy.setUplinkRate(throttle);
    for (int s = 0; s < throttleS; s += 10) {
        QTest::qWait(10000);
        say(QStringLiteral("  throttled t=%1 s: %2 · largest delay so far %3 ms · state %4")
                .arg(s + 10).arg(c.liveFiguresText()).arg(c.maxSendDelayMs()).arg(int(c.state())));
    }
    const quint64 droppedThrottled = c.droppedFrames() - droppedBefore;
    const quint64 delayThrottled = c.maxSendDelayMs();
    run.liveProxy.setUplinkRate(0);
    const quint64 queueThrottled = queueDrops();
    // The rest of the group whose frames were dropped cannot be decoded and is dropped as
    // well, until the next key frame: wait out one group (48 frames) and a second.
    const int groupMs = media::kKeyFrameInterval * 1000 / std::max(1, c.frameRate()) + 1000;
    QTest::qWait(groupMs);
    const quint64 droppedAfterDrain = queueDrops();
    const quint64 allAfterDrain = c.droppedFrames();
    QTest::qWait(std::max(1000, recoverS * 1000 - groupMs));
    const quint64 droppedEnd = queueDrops();
    const quint64 allEnd = c.droppedFrames();
    const quint64 audioSent = c.link() ? c.link()->stats().audioFramesSent : 0;
    const quint64 encodedAtStop = run.audioEncoded;
    const e2e::Recording r = run.stop();
    const QString errors = e2e::decodeErrors(run.recording());
    const int errorLines = errors.isEmpty() ? 0 : int(errors.count(u'\n')) + 1;
    const double lost = double(run.audioEncoded) - r.audioPackets;

    say(QStringLiteral("RESULT video frames dropped while throttled: %1 (%2 by the send queue, the rest by a busy encoder; %3 recorded)")
            .arg(droppedThrottled).arg(queueThrottled).arg(r.videoPackets));
    say(QStringLiteral("RESULT audio frames lost: %1 (encoded %2, recorded %3; goal 0)")
            .arg(lost).arg(run.audioEncoded).arg(r.audioPackets));
    say(QStringLiteral("  audio at the stop: %1 encoded, %2 written to the socket (configurations included); %3")
            .arg(encodedAtStop).arg(audioSent).arg(missingAudio(run.audioEncodedTimes, recordedAudioTimes(run.recording()))));
    say(QStringLiteral("RESULT decode errors (ffmpeg -v error lines): %1 (goal 0)%2")
            .arg(errorLines).arg(errors.isEmpty() ? QString() : QStringLiteral("\n") + errors.left(2000)));
    say(QStringLiteral("RESULT largest capture-to-socket delay: %1 ms unthrottled, %2 ms over the whole run (goal < 2000)")
            .arg(delayBefore).arg(delayThrottled));
    say(QStringLiteral("RESULT dropping after recovery: %1 frames by the send queue in the last %2 s (goal 0), %3 by the encoder -> %4")
            .arg(droppedEnd - droppedAfterDrain).arg(std::max(1, recoverS - groupMs / 1000)).arg(allEnd - allAfterDrain - (droppedEnd - droppedAfterDrain))
            .arg(droppedEnd == droppedAfterDrain ? QStringLiteral("stopped") : QStringLiteral("NOT stopped")));
    say(QStringLiteral("RESULT recording: %1 s, %2 video and %3 audio packets").arg(r.duration).arg(r.videoPackets).arg(r.audioPackets));
    const bool ok = lost <= 0 && errorLines == 0 && delayThrottled < 2000 && droppedEnd == droppedAfterDrain && queueThrottled > 0;
    say(ok ? QStringLiteral("congestion: all goals met") : QStringLiteral("congestion: goals NOT met"));
    return ok ? 0 : 1;
}

// Session and broadcast events with the time since the start, so that a figure can be
// read against what happened (a lost connection on a starved machine, a rejoin …).
void logEvents(QObject* ctx, live::LiveController* c, const QElapsedTimer& clock)
{
    core::ChatActionEvent::ChatActionDispatcher().subscribe(ctx, [&clock](const core::ChatActionEvent& e) {
        if (e._actionkind != core::ChatActionEvent::ACTION_LIVELOGIN)
            return;
        const char* what = e._actionsubKind == core::ChatActionEvent::LIVELOGIN_LOST       ? "room connection lost"
                           : e._actionsubKind == core::ChatActionEvent::LIVELOGIN_REJOINED ? "room rejoined"
                           : e._actionsubKind == core::ChatActionEvent::LIVELOGIN_CLOSED   ? "room refused the rejoin"
                                                                                           : nullptr;
        if (what)
            say(QStringLiteral("  event at %1 s: %2").arg(clock.elapsed() / 1000).arg(QLatin1String(what)));
    });
    QObject::connect(c, &live::LiveController::stateChanged, ctx, [c, &clock] {
        if (c->state() == State::Reconnecting || c->state() == State::Broadcasting)
            say(QStringLiteral("  event at %1 s: live %2").arg(clock.elapsed() / 1000)
                    .arg(c->state() == State::Reconnecting ? QStringLiteral("connection lost, reconnecting")
                                                           : QStringLiteral("on air")));
    });
}

int soak(int minutes)
{
    Run run;
    if (!run.start())
        return 1;
    QElapsedTimer clock;
    clock.start();
    QObject events;
    logEvents(&events, run.c.get(), clock);
    chat::RoomChat roomChat;
    roomChat.addListenter();
    // The second user: a plain client, which comes back in (as a new account) when the
    // back end drops its connection.
    std::unique_ptr<e2e::Viewer> viewer;
    int viewerEntries = 0;
    std::function<bool()> enter = [&] {
        viewer = std::make_unique<e2e::Viewer>();
        if (!viewer->registerAndEnter(run.server.rtmpPort, run.server.demoId))
            return false;
        ++viewerEntries;
        QObject::connect(&viewer->nc, &net::NetConnection::netStatus, &viewer->nc, [&](const QString& code, const amf0::Value&) {
            if (code == QLatin1String(net::kConnectSuccess))
                return;
            say(QStringLiteral("  event at %1 s: the second user's connection ended (%2); entering again")
                    .arg(clock.elapsed() / 1000).arg(code));
            QTimer::singleShot(0, &events, [&] { enter(); });
        });
        return true;
    };
    if (!enter()) {
        say(QStringLiteral("FAIL: the second user did not get in"));
        return 1;
    }
    int shown = 0;
    QObject ctx;
    core::RoomChatMsgEvent::RoomChatMsgDispatcher().subscribe(&ctx, [&](const core::RoomChatMsgEvent& e) {
        if (e._msg_Type == core::RoomChatMsgEvent::ROOM_CHAT_MSG && e._msg_Object &&
            e._msg_Object->msg().startsWith(QStringLiteral("soak ")))
            ++shown;
    });
    int sent = 0;
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout, &chatter, [&] {
        if (viewer && viewer->in)
            viewer->say(QStringLiteral("soak %1").arg(++sent));
    });
    chatter.start(1000);
    QElapsedTimer wall;
    wall.start();
    QList<double> rss, anon;
    for (int m = 1; m <= minutes; ++m) {
        QTest::qWait(60000);
        rss << residentMiB();
        anon << residentMiB("RssAnon:");
        say(QStringLiteral("minute %1: resident %2 MiB (anonymous %7 MiB) · %3 · chat %4 sent, %5 shown · state %6")
                .arg(m, 2).arg(rss.last(), 0, 'f', 1).arg(run.c->liveFiguresText()).arg(sent).arg(shown).arg(int(run.c->state()))
                .arg(anon.last(), 0, 'f', 1));
    }
    chatter.stop();
    QTest::qWait(2000);  // the last lines arrive
    const double onAir = wall.elapsed() / 1000.0;
    run.stop();
    // A lost live connection starts a new recording: the broadcast is all of them together.
    const QDir media(run.server.mediaDir());
    double recorded = 0;
    QString errors;
    const QStringList files = media.entryList({QStringLiteral("rec_*.flv")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        (void)QTest::qWaitFor([&] { return e2e::finishedRecording(media.filePath(f)); }, 15000);
        recorded += e2e::summarise(e2e::probe(media.filePath(f))).duration;
        errors += e2e::decodeErrors(media.filePath(f));
    }
    e2e::Recording r;
    r.duration = recorded;
    auto rise = [](const QList<double>& v, double* base) {
        *base = v.size() > 5 ? v[4] : v.first();
        double d = 0;
        for (int i = 5; i < v.size(); ++i)
            d = std::max(d, v[i] - *base);
        return d;
    };
    double base = 0, anonBase = 0;
    const double drift = rise(rss, &base);
    const double anonDrift = rise(anon, &anonBase);
    say(QStringLiteral("RESULT resident memory: %1 MiB after 5 min, largest rise after that %2 MiB (goal < 5); "
                       "anonymous %3 MiB, largest rise %4 MiB")
            .arg(base, 0, 'f', 1).arg(drift, 0, 'f', 1).arg(anonBase, 0, 'f', 1).arg(anonDrift, 0, 'f', 1));
    say(QStringLiteral("RESULT recording %1 s in %4 file(s) against %2 s on the wall clock since on air: %3 s apart (goal within 1 s)")
            .arg(r.duration, 0, 'f', 2).arg(onAir, 0, 'f', 2).arg(std::abs(r.duration - onAir), 0, 'f', 2).arg(files.size()));
    say(QStringLiteral("RESULT chat: %1 sent, %2 shown (goal all); the second user entered %3 time(s)")
            .arg(sent).arg(shown).arg(viewerEntries));
    say(QStringLiteral("RESULT decode errors: %1").arg(errors.isEmpty() ? QStringLiteral("none") : errors.left(2000)));
    say(QStringLiteral("RESULT dropped frames %1, largest capture-to-socket delay %2 ms")
            .arg(run.c->droppedFrames()).arg(run.c->maxSendDelayMs()));
    const bool ok = drift < 5 && std::abs(r.duration - onAir) <= 1.0 && shown == sent && errors.isEmpty();
    say(ok ? QStringLiteral("soak: all goals met") : QStringLiteral("soak: goals NOT met"));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    const QCommandLineOption congestionOpt(QStringLiteral("congestion"), QStringLiteral("the congestion run"));
    const QCommandLineOption soakOpt(QStringLiteral("soak"), QStringLiteral("the soak run"));
    const QCommandLineOption minutesOpt(QStringLiteral("minutes"), QStringLiteral("soak length"), QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption throttleOpt(QStringLiteral("throttle-seconds"), QStringLiteral("throttled phase"), QStringLiteral("N"), QStringLiteral("60"));
    const QCommandLineOption recoverOpt(QStringLiteral("recover-seconds"), QStringLiteral("phase after it"), QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption percentOpt(QStringLiteral("throttle-percent"), QStringLiteral("throttled rate, % of the stream's"), QStringLiteral("P"), QStringLiteral("75"));
    p.addOptions({congestionOpt, soakOpt, minutesOpt, throttleOpt, recoverOpt, percentOpt});
    p.process(app);
    if (p.isSet(congestionOpt))
        return congestion(std::max(10, p.value(throttleOpt).toInt()), std::max(10, p.value(recoverOpt).toInt()),
                          std::clamp(p.value(percentOpt).toInt(), 1, 100));
    if (p.isSet(soakOpt))
        return soak(std::max(1, p.value(minutesOpt).toInt()));
    p.showHelp(2);
}
