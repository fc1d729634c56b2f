#pragma once
// The live streams passed on to a streaming engine (an RTMP server such as nginx with its
// RTMP module) as they arrive: one published stream per broadcast, named by the user ID,
// under the application address given. The engine packages it for browsers (HLS) and may
// push it on to further nodes. A connection that is refused or lost is written to the log
// and tried again after a growing pause; the broadcast never waits for the relay: sending
// never blocks, and the stream's own queue drops inter frames when the engine is slower.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>

namespace vexilon::devserver {

class LiveRelay : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLongestRetryMs = 8000;

    // url: rtmp://host[:port]/app
    explicit LiveRelay(QString url, QObject* parent = nullptr);
    ~LiveRelay() override;

    // From the live server, for the publisher's user ID.
    void begin(quint32 user);
    void media(quint32 user, std::uint8_t type, std::uint32_t timestampMs, const QByteArray& body);
    void end(quint32 user);

    // True while the engine takes the user's stream.
    bool isRelaying(quint32 user) const;
    const QString& url() const { return url_; }

signals:
    void relayingChanged(quint32 user, bool relaying);

private:
    struct Relay;
    void open(Relay& r);
    void lost(Relay& r, const QString& why);
    void startStream(Relay& r);

    QString url_;
    std::map<quint32, std::unique_ptr<Relay>> relays_;
};

}  // namespace vexilon::devserver
