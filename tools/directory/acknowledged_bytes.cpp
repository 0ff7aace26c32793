#include "tools/directory/acknowledged_bytes.h"

#include <netinet/tcp.h>

#include <cstddef>

namespace {

// The C library's tcp_info stops where older systems stopped; Linux 4.1 and later go on with these
// counters, in this order, right after it.
struct TcpInfoWithCounts {
    tcp_info base;
    uint64_t pacingRate;
    uint64_t maxPacingRate;
    uint64_t bytesAcked;
};

}  // namespace

std::optional<uint64_t> AcknowledgedBytes(SOCKET socket) {
    if (socket == INVALID_SOCKET) return std::nullopt;
    TcpInfoWithCounts info{};
    int length = sizeof info;
    if (winsock::getsockopt(socket, IPPROTO_TCP, TCP_INFO, reinterpret_cast<char*>(&info), &length) != 0)
        return std::nullopt;
    if (static_cast<size_t>(length) < offsetof(TcpInfoWithCounts, bytesAcked) + sizeof info.bytesAcked)
        return std::nullopt;
    return info.bytesAcked;
}
