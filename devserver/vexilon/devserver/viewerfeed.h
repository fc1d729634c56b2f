#pragma once
// The live streams as viewers' browsers take them: each running broadcast is passed on as
// HTTP-FLV, tag by tag as it arrives. A new viewer gets the FLV header, the stream's
// metadata and sequence headers and the tags from the last key frame on, so its picture
// starts at once; then every tag as the publisher sends it. A viewer's queue is bounded
// (one that stops reading is cut off), and so are the viewers of one stream.

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace vexilon::devserver {

class HttpStream;

class LiveFeeds : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kViewerQueueBytes = 4 * 1024 * 1024;  // several seconds at our rates
    static constexpr qint64 kMaxGopBytes = 16 * 1024 * 1024;      // past this no start is kept
    static constexpr int kMaxViewersPerStream = 256;

    explicit LiveFeeds(QObject* parent = nullptr);
    ~LiveFeeds() override;

    // From the live server, for the publisher's user ID.
    void begin(quint32 user);
    void media(quint32 user, std::uint8_t type, std::uint32_t timestampMs, const QByteArray& body);
    void end(quint32 user);

    bool isLive(quint32 user) const { return feeds_.count(user) != 0; }
    // A new viewer's body: null when the user is not live or the stream has all the
    // viewers it may have.
    std::shared_ptr<HttpStream> watch(quint32 user);
    int viewerCount(quint32 user) const;

    // One FLV tag with its previous-tag size, as a file or a stream holds it.
    static QByteArray tag(std::uint8_t type, std::uint32_t timestampMs, const QByteArray& body);

signals:
    void liveChanged(quint32 user, bool live);

private:
    struct Feed {
        QByteArray metadata;       // onMetaData script tag body
        QByteArray videoConfig;    // AVC sequence header body
        QByteArray audioConfig;    // AAC sequence header body
        std::vector<QByteArray> gop;  // tags (framed) from the last key frame
        qint64 gopBytes = 0;
        bool gopOpen = false;      // a key frame started the kept tags
        std::vector<std::shared_ptr<HttpStream>> viewers;
    };
    std::map<quint32, Feed> feeds_;
};

}  // namespace vexilon::devserver
