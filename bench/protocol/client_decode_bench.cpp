// The client's incoming decode, message by message, against librtmp's AMF0 decoder on the
// same bytes. Both sides are timed on what they hand out, allocations included: ours the
// decoded command or shared-object message exactly as net/ gets it from protocol/, librtmp
// an AMFObject per body (for shared-object messages the framing is walked by hand and each
// slot decoded with AMFProp_Decode, as a librtmp client would have to). Cases run in a
// random order each round, so load on the machine falls on both sides alike.
//
//   bench_client_decode [rounds]      (default 30)
//   bench_client_decode profile <message 0-3> ours|librtmp <calls>
//                                     (one side of one message in a loop, for perf or callgrind)
//
// Prints per message: ns per message, ours and librtmp (median of the rounds), and the
// speed-up librtmp / ours. Goal: >= 2.0 for every message.

#include <librtmp/amf.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <vexilon/protocol/amf0.h>
#include <vexilon/protocol/messages.h>

using namespace vexilon;
using amf0::Value;

namespace {

Value chatObject() {
    return Value::object({
        {"_nickname", Value::string("\xe5\xbc\xa0\xe4\xb8\x89")},
        {"_userid", Value::number(900)},
        {"_msg", Value::string("hello [img:3] everyone, welcome to the room")},
        {"_time", Value::date(1.7e12, 0)},
        {"_isprivatetalk", Value::boolean(false)},
        {"_acceptnickname", Value::string("")},
        {"_accecpUserid", Value::number(0)},
        {"_fontColor", Value::number(0xFF0000)},
        {"_fontStyle", Value::string("")},
        {"_fontTextDecoration", Value::string("")},
        {"_fontWeight", Value::string("bold")},
        {"_fontSize", Value::number(14)},
    });
}

Value userSlot(int id) {
    return Value::object({{"userid", Value::number(id)},
                          {"username", Value::string("%D5%C5%C8%FD" + std::to_string(id))},
                          {"userimage", Value::number(3)},
                          {"money", Value::number(id % 977)},
                          {"vip", Value::number(0)}});
}

const char* const kRoomXml =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><RoomInfo>"
    "<ShareUrl><Url>http://share.example/room/</Url></ShareUrl>"
    "<ServerVer><Ver>1.2.0.0</Ver></ServerVer><ServerIPhoneVer><Ver>1.2.1.0</Ver></ServerIPhoneVer>"
    "<ServerAndroid><Ver>1.2.2.0</Ver></ServerAndroid>"
    "<DownloadUrl><Url>http://dl.example/a.apk</Url></DownloadUrl>"
    "<DownloadIPhoneUrl><Url>http://dl.example/i</Url></DownloadIPhoneUrl>"
    "<UpdateRequest><Request>0</Request></UpdateRequest></RoomInfo>";

// ---- librtmp's side ------------------------------------------------------------------------

// A command body: librtmp's client decodes it as one object of unnamed values.
int librtmpCommand(const amf0::Bytes& body) {
    AMFObject obj;
    const int n = AMF_Decode(&obj, reinterpret_cast<const char*>(body.data()), int(body.size()), 0);
    const int props = obj.o_num;
    AMF_Reset(&obj);
    return n < 0 ? -1 : props;
}

// A shared-object body: name, version, flags, then events (type, length, payload). A change
// event holds named values; librtmp decodes each as a property into one object.
int librtmpSharedObject(const amf0::Bytes& body) {
    const char* p = reinterpret_cast<const char*>(body.data());
    const char* end = p + body.size();
    AVal name;
    AMF_DecodeString(p, &name);
    p += 2 + name.av_len + 4 + 4 + 4;  // name, version, flags (4 + 4 reserved)
    AMFObject all;
    all.o_num = 0;
    all.o_props = nullptr;
    int events = 0;
    while (p + 5 <= end) {
        const int type = static_cast<unsigned char>(*p);
        const int length = int(AMF_DecodeInt32(p + 1));
        const char* e = p + 5;
        const char* eEnd = e + length;
        if (eEnd > end)
            return -1;
        if (type == 4 /* change */) {
            while (e < eEnd) {
                AMFObjectProperty prop;
                const int n = AMFProp_Decode(&prop, e, int(eEnd - e), 1);
                if (n <= 0)
                    return -1;
                AMF_AddProp(&all, &prop);
                e += n;
            }
        } else if (type == 6 /* send message */) {
            AMFObject args;
            if (AMF_Decode(&args, e, length, 0) < 0)
                return -1;
            AMF_Reset(&args);
        }
        p = eEnd;
        ++events;
    }
    AMF_Reset(&all);
    return events;
}

// ---- Cases ---------------------------------------------------------------------------------

struct Case {
    const char* name;
    amf0::Bytes body;
    bool sharedObject;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    {
        rtmp::SharedObjectMessage so{"talk", 7, 0, {rtmp::SharedObjectEvent::change("msgList", chatObject())}};
        out.push_back({"talk change, one chat object", rtmp::encodeSharedObject(so), true});
    }
    {
        rtmp::SharedObjectMessage so{"userlist", 1, 0,
                                     {rtmp::SharedObjectEvent::useSuccess(), rtmp::SharedObjectEvent::clear()}};
        for (int i = 0; i < 50; ++i)
            so.events.push_back(rtmp::SharedObjectEvent::change(std::to_string(100000 + i), userSlot(100000 + i)));
        out.push_back({"userlist sync, 50 slots", rtmp::encodeSharedObject(so), true});
    }
    {
        rtmp::Command c{"showLoginLiveMsg", 0, Value::null(),
                        {Value::string("success"), Value::number(800), Value::date(1.7e12, 0),
                         Value::string(kRoomXml), Value::string("3f2a9c0e5b7d41a8b6c2e9f0a1d3c5e7")}};
        out.push_back({"sign-in answer", rtmp::encodeCommand(c), false});
    }
    {
        rtmp::Command c{"commandNotifyMsg", 0, Value::null(),
                        {Value::strictArray({Value::string("\xe6\xac\xa2\xe8\xbf\x8e"),
                                             Value::string("\xe6\x9d\xa5\xe5\x88\xb0"),
                                             Value::string("\xe6\x88\xbf\xe9\x97\xb4 800")}),
                         Value::date(1.7e12, 0)}};
        out.push_back({"commandNotifyMsg", rtmp::encodeCommand(c), false});
    }
    return out;
}

// Ours: what net/ calls for the message, into a fresh result each time.
int oursDecode(const Case& c) {
    if (c.sharedObject) {
        rtmp::SharedObjectMessage so;
        return rtmp::decodeSharedObject(amf0::ByteView(c.body), so) == rtmp::MessageError::None
                   ? int(so.events.size()) : -1;
    }
    rtmp::Command cmd;
    return rtmp::decodeCommand(amf0::ByteView(c.body), cmd) == rtmp::MessageError::None ? int(cmd.args.size()) : -1;
}

int librtmpDecode(const Case& c) { return c.sharedObject ? librtmpSharedObject(c.body) : librtmpCommand(c.body); }

volatile int gSink = 0;

double nsPerCall(const std::function<int()>& fn, int calls) {
    const auto t0 = std::chrono::steady_clock::now();
    int sink = 0;
    for (int i = 0; i < calls; ++i)
        sink += fn();
    const auto t1 = std::chrono::steady_clock::now();
    gSink = gSink + sink;
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / calls;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Case> all = cases();
    if (argc == 5 && std::strcmp(argv[1], "profile") == 0) {
        const std::size_t which = std::size_t(std::atoi(argv[2]));
        const bool ours = std::strcmp(argv[3], "ours") == 0;
        if (which >= all.size() || (!ours && std::strcmp(argv[3], "librtmp") != 0)) {
            std::fprintf(stderr, "usage: %s profile <message 0-%zu> ours|librtmp <calls>\n", argv[0], all.size() - 1);
            return 2;
        }
        const long calls = std::atol(argv[4]);
        long sink = 0;
        for (long i = 0; i < calls; ++i)
            sink += ours ? oursDecode(all[which]) : librtmpDecode(all[which]);
        gSink = int(sink);
        return 0;
    }
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    for (const Case& c : all) {
        if (oursDecode(c) < 0 || librtmpDecode(c) < 0) {
            std::fprintf(stderr, "%s: a decoder refused the message\n", c.name);
            return 1;
        }
    }
    // One job per (message, side); each round runs every job once, in a fresh random order,
    // for about 2 ms.
    struct Job {
        std::size_t message;
        bool ours;
        int calls = 0;
        std::vector<double> ns;
    };
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < all.size(); ++i)
        for (bool ours : {true, false})
            jobs.push_back({i, ours});
    for (Job& j : jobs) {
        const Case& c = all[j.message];
        auto fn = [&] { return j.ours ? oursDecode(c) : librtmpDecode(c); };
        const double ns = nsPerCall(fn, 200);
        j.calls = std::max(10, int(2e6 / std::max(ns, 1.0)));
    }
    std::mt19937 rng(12345);
    std::vector<std::size_t> order(jobs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int r = 0; r < rounds; ++r) {
        std::shuffle(order.begin(), order.end(), rng);
        for (std::size_t k : order) {
            Job& j = jobs[k];
            const Case& c = all[j.message];
            j.ns.push_back(nsPerCall([&] { return j.ours ? oursDecode(c) : librtmpDecode(c); }, j.calls));
        }
    }
    std::printf("client decode, ns per message (median of %d interleaved rounds; goal: speed-up >= 2.0)\n", rounds);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const double ours = median(jobs[2 * i].ns);
        const double theirs = median(jobs[2 * i + 1].ns);
        std::printf("  %-30s %6zu bytes  ours %9.1f ns  librtmp %9.1f ns  speed-up %.2fx\n", all[i].name,
                    all[i].body.size(), ours, theirs, theirs / ours);
    }
    return 0;
}
