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

#include <chrono>
#include <map>
#include <string>

#include <vexilon/protocol/chunk.h>
#include <vexilon/protocol/flv.h>
#include <vexilon/protocol/handshake.h>
#include <vexilon/protocol/messages.h>

extern char** environ;

using namespace vexilon;
using namespace vexilon::rtmp;
using amf0::Value;

namespace {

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
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool start(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            pid_ = -1;
        return rc == 0;
    }
private:
    pid_t pid_ = -1;
};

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
        GTEST_SKIP() << "ffmpeg not installed";

    Fd listener(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_GE(listener.get(), 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int port = ntohs(addr.sin_port);

    Child ffmpeg;
    ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                              "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25",
                              "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                              "-t", "1", "-c:v", "libx264", "-preset", "ultrafast", "-g", "10",
                              "-c:a", "aac", "-b:a", "64k", "-f", "flv",
                              "rtmp://127.0.0.1:" + std::to_string(port) + "/live/stream"}));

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

    auto answer = [&](const Message& m) {
        Command c;
        ASSERT_EQ(decodeCommand(m, c), MessageError::None);
        commands.push_back(c.name);
        if (c.name == "connect") {
            EXPECT_EQ(c.commandObject.get("app")->toString(), "live");
            session.sendWindowAckSize(2500000);
            session.sendSetPeerBandwidth(2500000, BandwidthLimit::Dynamic);
            session.setChunkSize(4096);
            session.send(command({"_result", c.transactionId,
                                  Value::object({{"fmsVer", Value::string("FMS/3,0,1,123")},
                                                 {"capabilities", Value::number(31)}}),
                                  {status("NetConnection.Connect.Success")}}));
        } else if (c.name == "createStream") {
            session.send(command({"_result", c.transactionId, Value::null(), {Value::number(1)}}));
        } else if (c.name == "publish") {
            EXPECT_EQ(m.streamId, 1u);
            ASSERT_GE(c.args.size(), 1u);
            EXPECT_EQ(c.args[0].toString(), "stream");
            session.sendStreamBegin(1);
            session.send(command({"onStatus", 0, Value::null(), {status("NetStream.Publish.Start")}}, 1));
            publishing = true;
        } else if (c.transactionId != 0) {
            session.send(command({"_result", c.transactionId, Value::null(), {}}));
        }
    };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Bytes buf(65536);
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "ffmpeg did not finish";
        pollfd p{conn.get(), POLLIN, 0};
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
            chunkBytes = hs.takeLeftover();
        } else {
            chunkBytes.assign(in.begin(), in.end());
        }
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
        if (session.hasOutput()) {
            ASSERT_TRUE(sendAll(conn.get(), session.takeOutput()));
        }
    }

    EXPECT_TRUE(publishing);
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "connect");
    // ffmpeg announces its own chunk size; our reader must have followed it.
    EXPECT_GT(session.peerChunkSize(), 128u);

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
        if (lastTs.count(m.type)) {
            EXPECT_GE(m.timestamp, lastTs[m.type]);
        }
        lastTs[m.type] = m.timestamp;
        if (m.type == MessageType::Video) {
            const auto info = flv::parseVideoTag(m.payload);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->codecId, 7);
            if (info->avcPacketType == 0) {
                videoConfig = true;
                ASSERT_GT(m.payload.size(), 10u);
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
    EXPECT_GE(lastTs[MessageType::Video], 900u);
}
