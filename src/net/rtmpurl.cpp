/*
 * Turns a stream address into host, port, app and tcUrl, or nullopt for another scheme, an empty
 * host, user info, a fragment or port 0.
 */
#include <vexilon/net/rtmpurl.h>

#include <QUrl>

namespace vexilon::net {

std::optional<RtmpUrl> RtmpUrl::parse(const QString& url) {
    const QString trimmed = url.trimmed();
    const QUrl u(trimmed, QUrl::StrictMode);
    if (!u.isValid() || u.scheme().compare(u"rtmp", Qt::CaseInsensitive) != 0 || u.host().isEmpty())
        return std::nullopt;
    if (!u.userInfo().isEmpty() || u.hasFragment())
        return std::nullopt;
    const int port = u.port(1935);
    if (port <= 0 || port > 65535)
        return std::nullopt;
    RtmpUrl out;
    out.host = u.host();
    out.port = static_cast<quint16>(port);
    QString path = u.path(QUrl::FullyDecoded);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    while (path.endsWith(u'/'))
        path.chop(1);
    // The query joins app still percent-encoded, though the path is decoded: /live/?k=a%20b gives
    // app live?k=a%20b.
    if (u.hasQuery())
        path += u'?' + u.query(QUrl::FullyEncoded);
    out.app = path;
    out.tcUrl = trimmed;
    return out;
}

}  // namespace vexilon::net
