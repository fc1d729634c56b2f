#pragma once
// A generated H.264 + AAC stream as FLV tag bodies, made by the application's own media
// path (the test-pattern camera's pictures through media::MediaEncoder), and the helpers
// the peer tests share: free ports, temporary
// folders, external processes ended by their own PID, ffprobe.

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace vexilon::peertest {

struct Tag {
    std::uint8_t type = 0;  // 8 audio, 9 video
    std::uint32_t timestampMs = 0;
    QByteArray body;
    bool keyFrame = false;
    bool sequenceHeader = false;
};

struct TestStream {
    std::vector<Tag> tags;  // sequence headers first, then interleaved by timestamp
    int videoFrames = 0;    // coded frames (sequence header not counted)
    int audioFrames = 0;
    int width = 0;
    int height = 0;
    int fps = 0;
    int sampleRate = 0;
};

// Encodes `seconds` of a moving test picture and a tone. Empty tags on failure (the
// reason goes to *error).
TestStream encodeTestStream(int seconds, int width = 320, int height = 240, int fps = 25,
                            QString* error = nullptr);

// A port that was free a moment ago on 127.0.0.1.
quint16 freePort();

// Runs a program; stop() ends it by its own PID (terminate, then kill).
class Process {
public:
    Process() = default;
    ~Process() { stop(); }
    bool start(const QString& program, const QStringList& args, const QString& workDir = {});
    void stop();
    bool running() const;
    // Waits for the program to end by itself; false on timeout.
    bool waitFinished(int ms);
    int exitCode() const;
    QByteArray output();  // stdout + stderr so far

private:
    std::unique_ptr<QProcess> p_;
};

// ffprobe's view of a media file: per stream codec_type -> (codec_name, packets).
struct ProbeStream {
    QString codecName;
    int packets = -1;
};
struct Probe {
    bool ok = false;
    QString error;
    ProbeStream video;
    ProbeStream audio;
};
Probe ffprobe(const QString& path);

// FLV file tags (audio and video only), for comparing what a peer wrote.
std::vector<Tag> readFlvFile(const QString& path, QString* error = nullptr);

}  // namespace vexilon::peertest

namespace vexilon::peertest {
// Connects to url (rtmp://host:port/app), publishes `name` live, sends metadata and every
// tag of the stream (paced in real time if asked), closes the stream and the connection
// once everything has been written. Runs the event loop; false with *error on failure.
struct PublishResult {
    bool ok = false;
    QString error;
    std::uint64_t videoSent = 0;
    std::uint64_t audioSent = 0;
    std::uint64_t videoDropped = 0;
};
PublishResult publishTestStream(const QString& url, const QString& name, const TestStream& stream,
                                bool realTime, int connectAttemptsMs = 0);
}  // namespace vexilon::peertest
