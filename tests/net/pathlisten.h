#pragma once
// A listening socket on 127.0.0.1 whose connections behave like a slow real path when their
// reader holds back, for the servers of the tests that throttle or stall a client.
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexilon::nettest {

// Accepted sockets inherit both options from the listening one. Segments of a real path's
// size: loopback's are 64 KiB, larger than a small receive buffer, and the sender then waits
// on TCP's persist timer (seconds) instead of on the reader. The small receive buffer (so
// that a held-back reader backs up into the sender) is set before a connection exists: set
// later, it shrinks a window already offered, and the kernel drops what it had let the
// sender send.
inline bool listenLikeAPath(QTcpServer& server, int receiveBuffer = 16 * 1024) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const int mss = 1460, on = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &mss, sizeof mss) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        !server.setSocketDescriptor(fd)) {
        ::close(fd);
        return false;
    }
    return true;
}

}  // namespace vexilon::nettest
