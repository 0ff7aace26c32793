#include "tools/directory/acknowledged_bytes.h"

#include <netinet/tcp.h>

#include <cstring>

namespace {

// The C library's tcp_info stops where older systems stopped; Linux 4.6 and later go on with these
// counters, in this order, right after it.
struct TcpInfoWithCounts {
    tcp_info base;
    uint64_t pacingRate;
    uint64_t maxPacingRate;
    uint64_t bytesAcked;
    uint64_t bytesReceived;
    uint32_t segsOut;
    uint32_t segsIn;
    uint32_t notSentBytes;
};

template <typename T>
T At(const void* answer, size_t offset) {
    T value{};
    std::memcpy(&value, static_cast<const char*>(answer) + offset, sizeof value);
    return value;
}

}  // namespace

std::optional<SocketSendState> SocketSendStateIn(const void* answer, size_t length) {
    constexpr size_t end = offsetof(TcpInfoWithCounts, notSentBytes) + sizeof(uint32_t);
    if (!answer || length < end) return std::nullopt;
    // Segments in flight, or bytes the peer's window keeps from being sent (zero while its buffer is full).
    const auto inFlight = At<uint32_t>(answer, offsetof(tcp_info, tcpi_unacked));
    const auto notSent = At<uint32_t>(answer, offsetof(TcpInfoWithCounts, notSentBytes));
    return SocketSendState{At<uint64_t>(answer, offsetof(TcpInfoWithCounts, bytesAcked)),
                           inFlight != 0 || notSent != 0};
}

std::optional<SocketSendState> GetSocketSendState(SOCKET socket) {
    if (socket == INVALID_SOCKET) return std::nullopt;
    TcpInfoWithCounts info{};
    int length = sizeof info;
    if (winsock::getsockopt(socket, IPPROTO_TCP, TCP_INFO, reinterpret_cast<char*>(&info), &length) != 0 ||
        length < 0)
        return std::nullopt;
    return SocketSendStateIn(&info, static_cast<size_t>(length));
}
