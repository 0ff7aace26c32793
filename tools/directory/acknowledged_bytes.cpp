#include "tools/directory/acknowledged_bytes.h"

#include <netinet/tcp.h>

#include <cstring>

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

std::optional<uint64_t> AcknowledgedBytesIn(const void* answer, size_t length) {
    constexpr size_t at = offsetof(TcpInfoWithCounts, bytesAcked);
    if (!answer || length < at + sizeof(uint64_t)) return std::nullopt;
    uint64_t count = 0;
    std::memcpy(&count, static_cast<const char*>(answer) + at, sizeof count);
    return count;
}

std::optional<uint64_t> AcknowledgedBytes(SOCKET socket) {
    if (socket == INVALID_SOCKET) return std::nullopt;
    TcpInfoWithCounts info{};
    int length = sizeof info;
    if (winsock::getsockopt(socket, IPPROTO_TCP, TCP_INFO, reinterpret_cast<char*>(&info), &length) != 0 ||
        length < 0)
        return std::nullopt;
    return AcknowledgedBytesIn(&info, static_cast<size_t>(length));
}
