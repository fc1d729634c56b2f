// ffmpeg publishes a short H.264 + AAC stream to a server made of our handshake, chunk session
// and command codec over a plain socket on 127.0.0.1: a real peer's handshake, header formats,
// chunk size change, commands and FLV bodies must all read back correctly.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <map>
#include <string>

#include <vexilon/protocol/chunk.h>
#include <vexilon/protocol/flv.h>
#include <vexilon/protocol/handshake.h>
#include <vexilon/protocol/messages.h>

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawnp so that
// ffmpeg runs with the environment of the test.
extern char** environ;

using namespace vexilon;
using namespace vexilon::rtmp;
using amf0::Value;

namespace {

// Owns one descriptor and closes it at the end of the scope, which also covers the early returns
// of ASSERT. Copying is deleted because two owners would close the same number twice, and the
// second close could hit a descriptor opened in the meantime. A negative value means there is
// nothing to close, as after a failed socket or accept.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
private:
    int fd_;
};

// The ffmpeg process, stopped and reaped however the test ends.
class Child {
public:
    ~Child()
    {
        // The check for a positive pid matters: kill with -1 would signal every process the user
        // may signal. After SIGTERM, waitpid blocks until the process has gone, so no zombie is
        // left behind.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    // Waits up to `seconds` for the process to end; true with its exit status if it did.
    bool wait(int seconds, int& exitStatus)
    {
        // Checks 20 times a second without blocking, so 60 seconds means at most 1200 tries. A
        // child that was never started makes the loop end at once with false.
        for (int i = 0; i < seconds * 20 && pid_ > 0; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The process has been reaped and its pid may be given to another one. Forgetting
                // it here keeps the destructor from signalling a stranger.
                pid_ = -1;
                // A process ended by a signal has no exit status and is reported as -1, so callers
                // comparing with 0 see a failure.
                exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return true;
            }
            ::usleep(50000);
        }
        return false;
    }
    // The arguments are taken by value because argv needs writable char pointers. These point into
    // the strings of this vector, which stays unchanged until the spawn call has returned.
    bool start(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Input and output go to /dev/null, while stderr is left alone so that ffmpeg's own error
        // messages appear in the test output.
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        // posix_spawnp looks the program up in PATH and returns an error number instead of setting
        // errno. After a failure the content of pid_ is unspecified, so it is put back to -1 for
        // the destructor.
        const int rc = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            pid_ = -1;
        return rc == 0;
    }
private:
    pid_t pid_ = -1;
};

// The kernel may take only part of the data, so the loop goes on from the offset reached.
// MSG_NOSIGNAL turns a closed connection into an error return; otherwise SIGPIPE would end the
// whole test program. An empty buffer succeeds without a call, which suits handshake steps that
// have no answer.
bool sendAll(int fd, const Bytes& b)
{
    std::size_t off = 0;
    while (off < b.size()) {
        const ssize_t n = ::send(fd, b.data() + off, b.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

// Commands for the connection itself (stream 0) go out on the command chunk stream, and those
// belonging to a message stream, such as publish, on the data chunk stream.
Message command(const Command& c, std::uint32_t streamId = 0)
{
    return makeCommand(c, streamId, streamId ? ChunkStreamId::Data : ChunkStreamId::Command);
}

Value status(const char* code)
{
    return Value::object({{"level", Value::string("status")}, {"code", Value::string(code)},
                          {"description", Value::string(code)}});
}

}  // namespace

TEST(FfmpegPeer, PublishesIntoOurServerStateMachine)
{
    if (::access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_FAIL() << "ffmpeg is needed for this test and is not installed";

    Fd listener(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(listener.get(), 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back for the URL.
    // Listening starts before ffmpeg does, so its first connection attempt cannot come too early.
    addr.sin_port = 0;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);

    Child ffmpeg;
    // The later checks rest on these arguments: one second at 25 frames per second gives 25 video
    // frames, and a key frame interval of 10 puts key frames at 0, 10 and 20. The URL path
    // supplies the app name "live" and the stream name "stream".
    ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                              "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
                              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                              "-t", "1", "-c:v", "libx264", "-preset", "ultrafast", "-g", "10",
                              "-c:a", "aac", "-b:a", "64k", "-f", "flv",
                              "rtmp://127.0.0.1:" + std::to_string(port) + "/live/stream"}));

    // accept alone would wait forever if ffmpeg failed to start properly, so poll limits the wait
    // to 15 seconds.
    pollfd pl{listener.get(), POLLIN, 0};
    ASSERT_EQ(::poll(&pl, 1, 15000), 1) << "ffmpeg did not connect";
    Fd conn(::accept(listener.get(), nullptr, nullptr));
    ASSERT_GE(conn.get(), 0);

    ServerHandshake hs(0, 99);
    ChunkSession session;
    std::vector<Message> messages;
    std::vector<std::string> commands;
    std::vector<Message> media;
    DataMessage metadata;
    bool publishing = false;

    // Plays the server's part of the command exchange. Replies are only queued in the session; the
    // receive loop below sends them after the whole batch of messages. An ASSERT in here leaves
    // just this lambda, not the test, so the loop carries on after such a failure.
    auto answer = [&](const Message& m) {
        Command c;
        ASSERT_EQ(decodeCommand(m, c), MessageError::None);
        commands.push_back(c.name);
        if (c.name == "connect") {
            EXPECT_EQ(c.commandObject.get("app")->toString(), "live");
            session.sendWindowAckSize(2500000);
            session.sendSetPeerBandwidth(2500000, BandwidthLimit::Dynamic);
            session.setChunkSize(4096);
            // The transaction ID of the request is sent back, since that is how the peer matches a
            // _result to its call.
            session.send(command({"_result", c.transactionId,
                                  Value::object({{"fmsVer", Value::string("FMS/3,0,1,123")},
                                                 {"capabilities", Value::number(31)}}),
                                  {status("NetConnection.Connect.Success")}}));
        } else if (c.name == "createStream") {
            // The returned number becomes the message stream ID, so the publish command that
            // follows must arrive on stream 1.
            session.send(command({"_result", c.transactionId, Value::null(), {Value::number(1)}}));
        } else if (c.name == "publish") {
            EXPECT_EQ(m.streamId, 1u);
            ASSERT_GE(c.args.size(), 1u);
            EXPECT_EQ(c.args[0].toString(), "stream");
            session.sendStreamBegin(1);
            session.send(command({"onStatus", 0, Value::null(), {status("NetStream.Publish.Start")}}, 1));
            publishing = true;
        } else if (c.transactionId != 0) {
            // Other commands that carry a transaction ID get an empty _result so that the peer is
            // not left waiting. ID 0 means no reply is expected.
            session.send(command({"_result", c.transactionId, Value::null(), {}}));
        }
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Bytes buf(65536);
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "ffmpeg did not finish";
        pollfd p{conn.get(), POLLIN, 0};
        // Waiting at most a second at a time brings control back to the deadline check even when
        // the peer sends nothing.
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        const ssize_t n = ::recv(conn.get(), buf.data(), buf.size(), 0);
        if (n <= 0)
            break;  // ffmpeg is done and closed the connection
        const ByteView in(buf.data(), static_cast<std::size_t>(n));
        Bytes chunkBytes;
        if (!hs.done()) {
            ASSERT_TRUE(sendAll(conn.get(), hs.feed(in)));
            ASSERT_FALSE(hs.failed());
            if (!hs.done())
                continue;
            // The read that completes the handshake may already contain the first chunks. They are
            // handed on to the session, as dropping them would lose the beginning of the connect
            // command.
            chunkBytes = hs.takeLeftover();
        } else {
            chunkBytes.assign(in.begin(), in.end());
        }
        // Cleared before each read so that no command is answered twice and no media message is
        // stored twice.
        messages.clear();
        ASSERT_TRUE(session.feed(chunkBytes, messages)) << toString(session.error());
        for (const auto& m : messages) {
            if (m.type == MessageType::Command)
                answer(m);
            else if (m.type == MessageType::Data)
                ASSERT_EQ(decodeData(m, metadata), MessageError::None);
            else if (m.type == MessageType::Video || m.type == MessageType::Audio)
                media.push_back(m);
        }
        // ffmpeg may close as soon as it has sent its last tag, while we still acknowledge
        // bytes: a failed send then only means it is done. What it sent is checked below.
        if (session.hasOutput() && !sendAll(conn.get(), session.takeOutput()))
            break;
    }

    EXPECT_TRUE(publishing);
    // Publishing takes at least connect, createStream and publish. This is an ASSERT because
    // commands[0] is read next.
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "connect");
    // ffmpeg announces its own chunk size; our reader must have followed it.
    EXPECT_GT(session.peerChunkSize(), 128u);

    // The message name is the @setDataFrame wrapper, so the actual name "onMetaData" is the first
    // value and the object with the properties the second.
    EXPECT_EQ(metadata.name, "@setDataFrame");
    ASSERT_EQ(metadata.values.size(), 2u);
    EXPECT_EQ(metadata.values[0].toString(), "onMetaData");
    ASSERT_NE(metadata.values[1].get("width"), nullptr);
    EXPECT_EQ(metadata.values[1].get("width")->toNumber(), 64);
    EXPECT_EQ(metadata.values[1].get("height")->toNumber(), 48);

    int videoFrames = 0, keyFrames = 0, audioFrames = 0;
    bool videoConfig = false, audioConfig = false;
    std::map<int, std::uint32_t> lastTs;
    for (const auto& m : media) {
        // Times are compared per message type, because audio and video are separate sequences. The
        // count check skips the first message of each type, which has no predecessor.
        if (lastTs.count(m.type)) {
            EXPECT_GE(m.timestamp, lastTs[m.type]);
        }
        lastTs[m.type] = m.timestamp;
        if (m.type == MessageType::Video) {
            const auto info = flv::parseVideoTag(m.payload);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->codecId, 7);
            // Packet type 0 is the decoder configuration and 1 is coded frames. Other values, such
            // as the end-of-sequence marker, count as neither, so they do not disturb the total of
            // 25.
            if (info->avcPacketType == 0) {
                videoConfig = true;
                ASSERT_GT(m.payload.size(), 10u);
                // Five tag bytes come before the record: one for frame type and codec, one for the
                // packet type and three for the composition time.
                EXPECT_EQ(m.payload[5], 1);  // AVCDecoderConfigurationRecord version
            } else if (info->avcPacketType == 1) {
                EXPECT_TRUE(videoConfig) << "frame before the sequence header";
                ++videoFrames;
                keyFrames += info->frameType == 1;
            }
        } else {
            const auto info = flv::parseAudioTag(m.payload);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->soundFormat, 10);
            EXPECT_EQ(m.payload[0], flv::kAacTagHeader);
            if (info->aacPacketType == 0)
                audioConfig = true;
            else
                ++audioFrames;
        }
    }
    EXPECT_TRUE(videoConfig);
    EXPECT_TRUE(audioConfig);
    EXPECT_EQ(videoFrames, 25);
    EXPECT_GE(keyFrames, 3);
    EXPECT_GE(audioFrames, 40);  // one second at 1024 samples per frame is 43
    // Frames are 40 ms apart, so the last of 25 is due at 24 * 40 = 960 ms; 900 leaves some room.
    // If no video arrived, the map lookup yields 0 and the check fails.
    EXPECT_GE(lastTs[MessageType::Video], 900u);
}

namespace {

// A file that cannot be opened gives empty bytes rather than an error, which the size checks on
// the parsed units and frames then catch.
Bytes readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// True only if the process started, ended within 60 seconds and returned 0. On a timeout the
// destructor of the local Child stops it.
bool runToEnd(std::vector<std::string> args)
{
    Child c;
    int status = -1;
    return c.start(std::move(args)) && c.wait(60, status) && status == 0;
}

// Access units of an Annex-B stream written with access unit delimiters (NAL type 9).
std::vector<ByteView> accessUnits(const Bytes& s)
{
    std::vector<std::size_t> starts;
    // Start codes are 00 00 01 with an optional extra zero in front. Where that zero exists, the
    // unit begins at i - 1, so the zero is not left at the end of the unit before. The low five
    // bits of the next byte are the NAL type.
    for (std::size_t i = 0; i + 4 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && (s[i + 3] & 0x1F) == 9)
            starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
    std::vector<ByteView> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        // A unit runs up to the next delimiter and the last one to the end of the data. The
        // results are views into the input, so the caller has to keep that buffer alive and
        // unchanged.
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        units.push_back(ByteView(s.data() + starts[k], end - starts[k]));
    }
    return units;
}

// Raw AAC frames of an ADTS stream.
std::vector<ByteView> adtsFrames(const Bytes& s)
{
    std::vector<ByteView> frames;
    std::size_t pos = 0;
    // Seven bytes must be left because the length field reaches into the sixth. The first 12 bits
    // are all ones in a valid header; anything else ends the parsing with the frames found so far.
    while (pos + 7 <= s.size() && s[pos] == 0xFF && (s[pos + 1] & 0xF0) == 0xF0) {
        const std::size_t header = (s[pos + 1] & 1) ? 7 : 9;
        // The 13-bit length is spread over three bytes and includes the header. With low bits 0 in
        // byte 3, then 2F and E0, it is 0x2F * 8 + 7 = 383, which leaves 376 bytes of AAC after a
        // 7-byte header.
        const std::size_t length = ((s[pos + 3] & 3u) << 11) | (std::size_t{s[pos + 4]} << 3) | (s[pos + 5] >> 5);
        // A length below the header size would make the subtraction wrap around, and a length of 0
        // would keep pos in place forever. A frame cut off at the end of the file is dropped.
        if (length < header || pos + length > s.size())
            break;
        frames.push_back(ByteView(s.data() + pos + header, length - header));
        pos += length;
    }
    return frames;
}

// Reads from fd into the session until pred() holds; false on timeout or error.
template <typename Pred>
bool pump(int fd, ChunkSession& session, std::vector<Message>& inbox, Pred pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    Bytes buf(65536);
    // The condition is tested before reading, so a reply that came in with earlier data is found
    // without waiting for more. The inbox is not cleared here, which lets later conditions look at
    // older messages too.
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0)
            return false;
        if (!session.feed(ByteView(buf.data(), static_cast<std::size_t>(n)), inbox))
            return false;
        // Taking in data can queue answers of the session's own, such as acknowledgements, so they
        // are sent before the next wait.
        if (session.hasOutput() && !sendAll(fd, session.takeOutput()))
            return false;
    }
    return true;
}

// Finds the first matching command. A negative txn accepts any transaction ID; otherwise the ID
// must match, which is what separates the _result of connect (1) from that of createStream (2) in
// an inbox holding both. The found argument is written only on success.
bool hasCommand(const std::vector<Message>& inbox, const char* name, double txn, Command* found = nullptr)
{
    for (const auto& m : inbox) {
        Command c;
        if (decodeCommand(m, c) == MessageError::None && c.name == name && (txn < 0 || c.transactionId == txn)) {
            if (found)
                *found = c;
            return true;
        }
    }
    return false;
}

}  // namespace

TEST(FfmpegPeer, DecodesWhatOurClientPublishes)
{
    if (::access("/usr/bin/ffmpeg", X_OK) != 0)
        GTEST_FAIL() << "ffmpeg is needed for this test and is not installed";
    char dirTemplate[] = "/tmp/vexilon-protocol-XXXXXX";
    ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    // Removes the directory on each way out of the test, failed ASSERTs included. It is declared
    // before the ffmpeg server process, so by reverse destruction that process has stopped before
    // its output directory goes.
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::system(("rm -rf '" + dir + "'").c_str()); }
    } cleanup{dir};

    // One second of H.264 (with access unit delimiters) and AAC, made by ffmpeg.
    ASSERT_TRUE(runToEnd({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                          "testsrc=size=64x48:rate=25", "-t", "1", "-pix_fmt", "yuv420p", "-c:v", "libx264",
                          "-preset", "ultrafast", "-g", "10", "-x264-params", "aud=1", "-f", "h264",
                          dir + "/v.h264"}));
    ASSERT_TRUE(runToEnd({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=44100", "-t", "1", "-c:a", "aac", "-b:a", "64k", "-f",
                          "adts", dir + "/a.aac"}));
    const Bytes video = readFile(dir + "/v.h264");
    const Bytes audio = readFile(dir + "/a.aac");
    // Both lists are views into the video and audio buffers above, which therefore have to live
    // until the last frame is sent.
    const auto units = accessUnits(video);
    const auto frames = adtsFrames(audio);
    ASSERT_EQ(units.size(), 25u);
    ASSERT_GE(frames.size(), 40u);

    // A free port for ffmpeg to listen on.
    int port = 0;
    {
        // Binding to port 0 reserves a free port and shows its number. The braces close the probe
        // before ffmpeg starts, since ffmpeg has to bind that port itself.
        Fd probe(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(probe.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t l = sizeof a;
        ASSERT_EQ(::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&a), &l), 0);
        port = ntohs(a.sin_port);
    }
    Child server;
    ASSERT_TRUE(server.start({"ffmpeg", "-hide_banner", "-loglevel", "fatal", "-nostdin", "-listen", "1", "-i",
                              "rtmp://127.0.0.1:" + std::to_string(port) + "/live/s", "-f", "framecrc",
                              dir + "/out.crc"}));

    Fd conn(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    bool connected = false;
    // ffmpeg needs a moment before it listens, and until then connecting is refused. With 50 ms
    // between tries, 200 tries cover about 10 seconds.
    for (int i = 0; i < 200 && !connected; ++i) {
        connected = ::connect(conn.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (!connected)
            ::usleep(50000);
    }
    ASSERT_TRUE(connected) << "ffmpeg is not listening";

    ClientHandshake hs(0, 5);
    ASSERT_TRUE(sendAll(conn.get(), hs.start()));
    Bytes buf(65536);
    // The client speaks first, then feeds in whatever arrives and sends back what the handshake
    // returns, until it is done. A closed connection gives 0 from recv and ends the test instead
    // of looping.
    while (!hs.done()) {
        const ssize_t n = ::recv(conn.get(), buf.data(), buf.size(), 0);
        ASSERT_GT(n, 0);
        ASSERT_TRUE(sendAll(conn.get(), hs.feed(ByteView(buf.data(), static_cast<std::size_t>(n)))));
        ASSERT_FALSE(hs.failed());
    }
    ChunkSession session;
    std::vector<Message> inbox;
    if (!hs.leftover().empty()) {
        ASSERT_TRUE(session.feed(hs.takeLeftover(), inbox));
    }

    session.setChunkSize(4096);
    session.send(command({"connect", 1,
                          Value::object({{"app", Value::string("live")},
                                         {"type", Value::string("nonprivate")},
                                         {"tcUrl", Value::string("rtmp://127.0.0.1:" + std::to_string(port) + "/live")}}),
                          {}}));
    ASSERT_TRUE(sendAll(conn.get(), session.takeOutput()));
    // Each request waits for its answer before the next one is sent. The stream ID needed for
    // publish, for one, is only known from the second _result.
    ASSERT_TRUE(pump(conn.get(), session, inbox, [&] { return hasCommand(inbox, "_result", 1); }));
    session.send(command({"createStream", 2, Value::null(), {}}));
    ASSERT_TRUE(sendAll(conn.get(), session.takeOutput()));
    Command created;
    ASSERT_TRUE(pump(conn.get(), session, inbox, [&] { return hasCommand(inbox, "_result", 2, &created); }));
    ASSERT_FALSE(created.args.empty());
    const auto stream = static_cast<std::uint32_t>(created.args[0].toNumber(1));
    session.send(command({"publish", 3, Value::null(), {Value::string("s"), Value::string("live")}}, stream));
    ASSERT_TRUE(sendAll(conn.get(), session.takeOutput()));
    // onStatus is matched with any transaction ID because it is a notice from the server and not
    // the reply to a numbered call. Media is held back until it has come.
    ASSERT_TRUE(pump(conn.get(), session, inbox, [&] { return hasCommand(inbox, "onStatus", -1); }));

    auto sendMedia = [&](std::uint8_t type, std::uint32_t csid, std::uint32_t ts, const Bytes& body) {
        ASSERT_FALSE(body.empty());
        ASSERT_TRUE(session.send(csid, type, stream, ts, body));
    };
    // Metadata and both sequence headers go out at time 0 ahead of the frames, because a decoder
    // cannot use the frames without its configuration.
    sendMedia(MessageType::Data, ChunkStreamId::Data, 0,
              flv::setDataFrameMetaData({{"width", Value::number(64)},
                                         {"height", Value::number(48)},
                                         {"framerate", Value::number(25)},
                                         {"videocodecid", Value::number(7)},
                                         {"audiocodecid", Value::number(10)},
                                         {"audiosamplerate", Value::number(44100)},
                                         {"stereo", Value::boolean(false)}}));
    // The first access unit serves as the source of the decoder configuration because it opens
    // with a key frame and carries the parameter sets.
    sendMedia(MessageType::Video, ChunkStreamId::Video, 0, flv::avcSequenceHeaderFromExtradata(units[0]));
    sendMedia(MessageType::Audio, ChunkStreamId::Audio, 0,
              flv::aacSequenceHeader(flv::audioSpecificConfig(2, 44100, 1)));
    std::size_t v = 0, a = 0;
    while (v < units.size() || a < frames.size()) {
        const std::uint32_t vts = static_cast<std::uint32_t>(v * 40);
        // Each AAC frame covers 1024 samples, so frame 1 is at 23 ms and frame 2 at 46 ms. The
        // time is computed from the frame count and not added up, so rounding errors do not grow.
        const std::uint32_t ats = static_cast<std::uint32_t>(a * 1024 * 1000 / 44100);
        // Merges the two lists by time, with video first on a tie: video 0, audio 0, audio 23,
        // video 40, audio 46. Once one list is used up, the rest of the other follows. Times on
        // the wire thus never go backwards.
        if (v < units.size() && (a >= frames.size() || vts <= ats)) {
            const auto frame = flv::annexBHasIdr(units[v]) ? flv::FrameType::Key : flv::FrameType::Inter;
            sendMedia(MessageType::Video, ChunkStreamId::Video, vts, flv::avcNaluTag(units[v], frame, 0));
            ++v;
        } else {
            sendMedia(MessageType::Audio, ChunkStreamId::Audio, ats, flv::aacRawTag(frames[a]));
            ++a;
        }
        // Output is passed on whenever more than 32 KiB has gathered, so the buffer does not grow
        // with the whole stream. What remains is sent after deleteStream.
        if (session.output().size() > 32768) {
            ASSERT_TRUE(sendAll(conn.get(), session.takeOutput()));
        }
    }
    session.send(command({"deleteStream", 4, Value::null(), {Value::number(stream)}}));
    ASSERT_TRUE(sendAll(conn.get(), session.takeOutput()));
    ::shutdown(conn.get(), SHUT_WR);

    int status = -1;
    ASSERT_TRUE(server.wait(30, status)) << "ffmpeg did not finish";
    EXPECT_EQ(status, 0);
    // framecrc: one line per decoded packet, "stream index, dts, pts, duration, size, crc".
    std::ifstream crc(dir + "/out.crc");
    // Counts packets by stream index: atoi stops at the comma after the leading number. Lines
    // starting with # are headers and are skipped.
    std::map<int, int> perStream;
    std::string line;
    while (std::getline(crc, line))
        if (!line.empty() && line[0] != '#')
            ++perStream[std::atoi(line.c_str())];
    ASSERT_EQ(perStream.size(), 2u);
    // Which index is video is left open by sorting the counts. The smaller one must be the 25
    // video frames, since one second of audio makes at least 40.
    std::vector<int> counts;
    for (const auto& [index, count] : perStream)
        counts.push_back(count);
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts[0], 25);  // every video frame decoded
    EXPECT_GE(counts[1], 40);  // and the audio frames
}
