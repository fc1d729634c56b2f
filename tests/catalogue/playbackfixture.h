#pragma once
// The playback panel's Quick Tests: the development back end in this process on free ports
// of 127.0.0.1 with a recording made through the application's own live path (test-pattern
// camera and tone microphone, quality class 2: a key frame every 4.8 s), the seeded videos,
// and a misbehaving web server of our own for the addresses that cannot be played. The
// tests see it as `fixture`.
#include <vexilon/core/playhistoryevent.h>
#include <vexilon/devserver/devserver.h>
#include <vexilon/devserver/httpservice.h>
#include <vexilon/session/chatclass.h>

#include "liverecording.h"
#include "../support/ownerroom.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <functional>
#include <memory>

// Answers badly or slowly: "/page.flv" with a web page, "/cut.flv" with the first part of a
// real video before closing (and a range request for the rest by closing at once),
// "/slow.flv" with a larger video (8 MB, 1 Mbit/s) at 200 kB/s, byte ranges honoured and the
// first byte of each one asked for noted (a slow network: the player has to ask for the part
// it seeks to, as it does when that lies more than half a megabyte beyond what has arrived).
// The middle lies 4 MB in: a loaded machine has some 15 s to start
// playing before the download reaches it.
class BadWebServer : public QTcpServer {
public:
    QByteArray video;
    QByteArray slowVideo;
    QList<qint64> slowRangeStarts;
    bool start() { return listen(QHostAddress::LocalHost, 0); }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto* s = new QTcpSocket(this);
        s->setSocketDescriptor(fd);
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
            const QByteArray request = s->peek(65536);
            if (!request.contains("\r\n\r\n"))
                return;
            s->readAll();
            const bool ranged = request.contains("\r\nRange: bytes=") && !request.contains("Range: bytes=0-");
            if (request.startsWith("GET /page.flv ")) {
                const QByteArray page = "<!DOCTYPE html><html><body><p>not a video</p></body></html>";
                s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                         QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
            } else if (request.startsWith("GET /slow.flv ")) {
                serveSlowly(s, request);
                return;
            } else if (request.startsWith("GET /cut.flv ") && !ranged) {
                s->write("HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nContent-Length: " +
                         QByteArray::number(video.size()) + "\r\nConnection: close\r\n\r\n");
                s->write(video.left(video.size() / 3));
            } else if (!ranged) {
                s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            }
            s->disconnectFromHost();
        });
    }

private:
    void serveSlowly(QTcpSocket* s, const QByteArray& request)
    {
        qint64 first = 0;
        const qsizetype at = request.indexOf("\r\nRange: bytes=");
        if (at >= 0)
            first = request.mid(at + 15, request.indexOf('-', at + 15) - at - 15).toLongLong();
        first = std::clamp<qint64>(first, 0, slowVideo.size());
        if (first > 0)
            slowRangeStarts.append(first);
        QByteArray head = at >= 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
        head += "Content-Type: video/x-flv\r\nAccept-Ranges: bytes\r\nContent-Length: " +
                QByteArray::number(slowVideo.size() - first) + "\r\n";
        if (at >= 0)
            head += "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(slowVideo.size() - 1) +
                    '/' + QByteArray::number(slowVideo.size()) + "\r\n";
        s->write(head + "Connection: close\r\n\r\n");
        auto* timer = new QTimer(s);
        auto sent = std::make_shared<qint64>(first);
        connect(timer, &QTimer::timeout, s, [this, s, sent] {
            const QByteArray chunk = slowVideo.mid(*sent, 16384);
            *sent += chunk.size();
            s->write(chunk);
            if (*sent >= slowVideo.size())
                s->disconnectFromHost();
        });
        timer->start(80);
    }
};

class PlaybackFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString recordingUrl MEMBER recordingUrl_ CONSTANT)
    Q_PROPERTY(double recordingSeconds MEMBER recordingSeconds_ CONSTANT)
    Q_PROPERTY(QString seededUrl MEMBER seededUrl_ CONSTANT)
    Q_PROPERTY(double seededSeconds MEMBER seededSeconds_ CONSTANT)
    Q_PROPERTY(QString missingUrl READ missingUrl CONSTANT)
    Q_PROPERTY(QString pageUrl READ pageUrl CONSTANT)
    Q_PROPERTY(QString cutUrl READ cutUrl CONSTANT)
    Q_PROPERTY(QString slowUrl READ slowUrl CONSTANT)

public:
    bool start(QString* error)
    {
        vexilon::devserver::Options o = testServerOptions(dir_);
        o.demoPassword = QStringLiteral("playback-pw");
        if (!dir_.isValid() || !server_.start(o, error))
            return false;
        if (!record(error))
            return false;
        const QStringList seeded = QDir(server_.mediaDir()).entryList({QStringLiteral("seed_*.flv")}, QDir::Files, QDir::Name);
        if (!seeded.isEmpty()) {
            seededUrl_ = server_.http()->mediaUrl(seeded.first());
            seededSeconds_ = lastTimestamp(QDir(server_.mediaDir()).filePath(seeded.first())) / 1000.0;
        }
        QFile rec(QDir(server_.mediaDir()).filePath(recordingFile_));
        if (!rec.open(QIODevice::ReadOnly) || !bad_.start()) {
            *error = QStringLiteral("recording unreadable or no port for the bad server");
            return false;
        }
        bad_.video = rec.readAll();
        if (!makeSlowVideo(error))
            return false;
        if (seededUrl_.isEmpty()) {
            *error = QStringLiteral("no seeded video");
            return false;
        }
        return true;
    }

    QString missingUrl() const { return server_.http()->mediaUrl(QStringLiteral("rec_1_20260101000000_nosuch.flv")); }
    QString pageUrl() const { return QStringLiteral("http://127.0.0.1:%1/page.flv").arg(bad_.serverPort()); }
    QString cutUrl() const { return QStringLiteral("http://127.0.0.1:%1/cut.flv").arg(bad_.serverPort()); }
    QString slowUrl() const { return QStringLiteral("http://127.0.0.1:%1/slow.flv").arg(bad_.serverPort()); }

    // The first bytes of the byte ranges "/slow.flv" was asked for (none for a whole file),
    // and where in its video a seek to `ms` begins reading: from the tag of the last video key
    // frame at or before `ms` up to the first tag after `ms`.
    Q_INVOKABLE QVariantList slowRangeStarts() const
    {
        QVariantList starts;
        for (qint64 at : bad_.slowRangeStarts)
            starts.append(at);
        return starts;
    }
    Q_INVOKABLE qint64 keyFrameOffsetBefore(qint64 ms) const
    {
        qint64 at = -1;
        forEachTag(bad_.slowVideo, [&](qint64 pos, int type, quint32 ts, bool key) {
            if (type == 9 && key && ts <= ms)
                at = pos;
        });
        return at;
    }
    Q_INVOKABLE qint64 tagOffsetAfter(qint64 ms) const
    {
        qint64 at = -1;
        forEachTag(bad_.slowVideo, [&](qint64 pos, int, quint32 ts, bool) {
            if (at < 0 && ts > ms)
                at = pos;
        });
        return at;
    }

    // A row's play notification, as the catalogue lists send it.
    Q_INVOKABLE void sendPlay(const QString& url)
    {
        vexilon::core::PlayHistoryEvent::playHistoryDispatcher().send(vexilon::core::PlayHistoryEvent(url));
    }
private:
    // The demo user broadcasts for 11 s through the live controller; the back end records it.
    bool record(QString* error)
    {
        recordingFile_ = recordThroughLivePath(server_.demoUserId(), *server_.options().demoPassword,
                                               server_.rtmpPort(), server_.httpPort(), 11, error);
        if (recordingFile_.isEmpty())
            return false;
        const bool ready = QTest::qWaitFor([&] {
            const auto v = server_.store().videoByFile(recordingFile_);
            return v && v->ready;
        }, 10000);
        if (!ready) {
            *error = QStringLiteral("the recording was not finished");
            return false;
        }
        const QString path = QDir(server_.mediaDir()).filePath(recordingFile_);
        recordingUrl_ = server_.http()->mediaUrl(recordingFile_);
        recordingSeconds_ = lastTimestamp(path) / 1000.0;
        if (recordingSeconds_ < 8) {
            *error = QStringLiteral("the recording is only %1 s long").arg(recordingSeconds_);
            return false;
        }
        return true;
    }

    // 60 s of noisy test pattern at 640 × 360, a key frame every second, with its seek index.
    bool makeSlowVideo(QString* error)
    {
        const QString path = dir_.filePath(QStringLiteral("slow.flv"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc2=s=640x360:r=25,noise=alls=25:allf=t"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=f=440:r=44100"),
                      QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                      QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("25"),
                      QStringLiteral("-b:v"), QStringLiteral("1M"), QStringLiteral("-maxrate"), QStringLiteral("1M"),
                      QStringLiteral("-bufsize"), QStringLiteral("1M"), QStringLiteral("-pix_fmt"),
                      QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                      QStringLiteral("-flvflags"), QStringLiteral("add_keyframe_index"), path});
        QFile f(path);
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0 ||
            !f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("ffmpeg could not make the slow network's video (is it installed?): ") +
                     QString::fromUtf8(ffmpeg.readAllStandardError());
            return false;
        }
        bad_.slowVideo = f.readAll();
        return true;
    }

    // Each tag of an FLV file: its offset, type, timestamp (ms) and whether it is a video
    // key frame.
    static void forEachTag(const QByteArray& b, const std::function<void(qint64, int, quint32, bool)>& visit)
    {
        auto be = [&](qsizetype at, int n) {
            quint32 v = 0;
            for (int i = 0; i < n; ++i)
                v = (v << 8) | static_cast<unsigned char>(b[at + i]);
            return v;
        };
        for (qsizetype pos = 13; pos + 12 <= b.size();) {
            const int type = static_cast<unsigned char>(b[pos]);
            const quint32 ts = be(pos + 4, 3) | (quint32(static_cast<unsigned char>(b[pos + 7])) << 24);
            visit(pos, type, ts, type == 9 && (static_cast<unsigned char>(b[pos + 11]) >> 4) == 1);
            pos += 11 + be(pos + 1, 3) + 4;
        }
    }
    // The timestamp of the last tag of an FLV file, in milliseconds.
    static quint32 lastTimestamp(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        quint32 last = 0;
        forEachTag(f.readAll(), [&](qint64, int, quint32 ts, bool) { last = std::max(last, ts); });
        return last;
    }

    QTemporaryDir dir_;
    vexilon::devserver::DevServer server_;
    BadWebServer bad_;
    QString recordingFile_;
    QString recordingUrl_;
    double recordingSeconds_ = 0;
    QString seededUrl_;
    double seededSeconds_ = 0;
};

class QuickTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QStringLiteral("qrc:/"));
        fixture_ = std::make_unique<PlaybackFixture>();
        QString error;
        if (!fixture_->start(&error))
            qFatal("playback fixture: %s", qPrintable(error));
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), fixture_.get());
    }
    void cleanupTestCase() { vexilon::session::ChatClass::getInstance()->ChatLogout(); }

private:
    std::unique_ptr<PlaybackFixture> fixture_;
};
