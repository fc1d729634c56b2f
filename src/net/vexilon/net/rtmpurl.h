#pragma once
// rtmp://host[:port]/app[/instance...] split into what a connection needs.

#include <QString>
#include <optional>

namespace vexilon::net {

struct RtmpUrl {
    QString host;
    quint16 port = 1935;
    QString app;    // the path without its leading '/', e.g. "MobileLiveRoom/800"
    QString tcUrl;  // the address as given

    // nullopt unless the scheme is rtmp, the host is present and the port is valid.
    static std::optional<RtmpUrl> parse(const QString& url);
};

}  // namespace vexilon::net
