/*
 * Sends one ICMP echo over a fresh unprivileged datagram socket and turns whatever comes back into
 * an EchoAnswer. SendOverPingSocket opens the socket, turns on error reporting, broadcast and the
 * request's IP options, and writes a header with a process-wide sequence number ahead of the data.
 * AwaitReply then polls until the deadline. It reads either the socket's error queue through
 * ReadErrorReport, for ICMP errors and local failures, or a datagram that ReadEchoReply accepts
 * only as an echo reply of that sequence.
 */
#include "platform/icmp/ping_socket.h"

#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// After the C library's headers: linux/errqueue.h needs its timespec, and linux/icmp.h has no `struct icmp`
// to clash with our namespace.
#include <linux/errqueue.h>
#include <linux/icmp.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/base/win_error.h"
#include "platform/kernel/clock.h"

namespace icmp {
namespace {

constexpr size_t kHeaderSize = sizeof(icmphdr);
constexpr size_t kLargestAnswer = 65536;

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// ICMP errors as the statuses of a reply; a code of -1 stands for every code of its type.
struct ErrorStatus {
    int type;
    int code;
    DWORD status;
};
constexpr ErrorStatus kErrorStatuses[] = {
    {ICMP_DEST_UNREACH, ICMP_NET_UNREACH, IP_DEST_NET_UNREACHABLE},
    {ICMP_DEST_UNREACH, ICMP_HOST_UNREACH, IP_DEST_HOST_UNREACHABLE},
    {ICMP_DEST_UNREACH, ICMP_PROT_UNREACH, IP_DEST_PROT_UNREACHABLE},
    {ICMP_DEST_UNREACH, ICMP_PORT_UNREACH, IP_DEST_PORT_UNREACHABLE},
    {ICMP_DEST_UNREACH, ICMP_FRAG_NEEDED, IP_PACKET_TOO_BIG},
    {ICMP_DEST_UNREACH, ICMP_SR_FAILED, IP_BAD_ROUTE},
    {ICMP_DEST_UNREACH, -1, IP_DEST_HOST_UNREACHABLE},
    {ICMP_TIME_EXCEEDED, ICMP_EXC_TTL, IP_TTL_EXPIRED_TRANSIT},
    {ICMP_TIME_EXCEEDED, ICMP_EXC_FRAGTIME, IP_TTL_EXPIRED_REASSEM},
    {ICMP_PARAMETERPROB, -1, IP_PARAM_PROBLEM},
    {ICMP_SOURCE_QUENCH, -1, IP_SOURCE_QUENCH},
};

// Rows are scanned in order and the first match wins, so each -1 row must follow the exact codes
// of its type: any other destination-unreachable code falls to its -1 row and gives
// IP_DEST_HOST_UNREACHABLE, while a time-exceeded code with no row of its own gives
// IP_GENERAL_FAILURE.
DWORD StatusOfIcmpError(int type, int code) {
    for (const ErrorStatus& row : kErrorStatuses)
        if (row.type == type && (row.code == code || row.code == -1)) return row.status;
    return IP_GENERAL_FAILURE;
}

// A failure of the socket itself, before any node answered.
DWORD ErrorOfErrno(int error) {
    // Shared by socket creation, sendto, recvfrom and error-queue reports that did not come from
    // ICMP; any errno not listed becomes IP_GENERAL_FAILURE.
    switch (error) {
        case ENETUNREACH:
            return IP_DEST_NET_UNREACHABLE;
        case EHOSTUNREACH:
            return IP_DEST_HOST_UNREACHABLE;
        case EMSGSIZE:
            return IP_PACKET_TOO_BIG;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
        case ENOBUFS:
            return IP_NO_RESOURCES;
        default:
            return IP_GENERAL_FAILURE;
    }
}

void SayRefusedOnce() {
    static std::atomic_flag said = ATOMIC_FLAG_INIT;
    if (said.test_and_set()) return;
    std::fputs(
        "ICMP.DLL: this system allows the process no unprivileged ICMP socket (net.ipv4.ping_group_range); "
        "echo requests fail\n",
        stderr);
}

template <class Value>
bool SetOption(int fd, int level, int name, const Value& value) {
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// The request's IP options; without them the system's TTL and TOS, and never the don't-fragment flag
// (which Linux would set by default).
bool ApplyOptions(int fd, const EchoRequest& request) {
    const bool dontFragment = request.hasOptions && (request.flags & IP_FLAG_DF);
    // Both conditions are needed: a request whose flags hold IP_FLAG_DF but whose hasOptions is
    // false still gets IP_PMTUDISC_DONT.
    if (!SetOption(fd, SOL_IP, IP_MTU_DISCOVER, dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT))
        return false;
    if (!request.hasOptions) return true;
    if (!SetOption(fd, SOL_IP, IP_TTL, static_cast<int>(request.ttl))) return false;
    if (!SetOption(fd, SOL_IP, IP_TOS, static_cast<int>(request.tos))) return false;
    // An empty option list skips the call; a list the kernel rejects makes the caller answer
    // IP_BAD_OPTION.
    return request.ipOptions.empty() || setsockopt(fd, SOL_IP, IP_OPTIONS, request.ipOptions.data(),
                                                   static_cast<socklen_t>(request.ipOptions.size())) == 0;
}

DWORD Elapsed(ULONGLONG start) {
    return static_cast<DWORD>(GetTickCount64() - start);
}

// Reads one report of the socket's error queue; false when there was none.
bool ReadErrorReport(int fd, ULONGLONG start, EchoAnswer& answer) {
    BYTE original[576];
    alignas(cmsghdr) char control[512];
    iovec part{original, sizeof original};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // MSG_DONTWAIT makes an empty queue return false at once instead of blocking the wait loop.
    if (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
        auto* report = reinterpret_cast<sock_extended_err*>(CMSG_DATA(c));
        // A report that did not come from a remote ICMP message, such as a local failure, carries
        // only an errno and becomes a no-reply answer.
        if (report->ee_origin != SO_EE_ORIGIN_ICMP) {
            answer = NoReply(ErrorOfErrno(static_cast<int>(report->ee_errno)));
            return true;
        }
        // Reset so nothing earlier survives: an ICMP error answer has a status, the offending
        // node's address and a round trip, but no data.
        answer = EchoAnswer{};
        answer.status = StatusOfIcmpError(report->ee_type, report->ee_code);
        sockaddr_in offender{};
        std::memcpy(&offender, SO_EE_OFFENDER(report), sizeof offender);
        if (offender.sin_family == AF_INET) answer.from = offender.sin_addr.s_addr;
        answer.roundTripMs = Elapsed(start);
        return true;
    }
    return false;
}

// Waits for the echo reply of this socket's request. The wait ends when poll has waited the whole time
// left, whatever the tick clock says, so a held test clock cannot make it endless.
EchoAnswer AwaitReply(int fd, uint16_t sequence, ULONGLONG start, DWORD timeoutMs) {
    // Example: start 1000 and timeoutMs 300 give deadline 1300; at now 1250, poll waits 50 ms.
    const ULONGLONG deadline = start + timeoutMs;
    std::vector<BYTE> buffer(kLargestAnswer);
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG left = deadline > now ? deadline - now : 0;
        // poll takes an int, so a longer remainder is waited in INT_MAX chunks, and the count == 0
        // branch loops back while time is left.
        const int wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        pollfd ready{fd, POLLIN, 0};
        const int count = poll(&ready, 1, wait);
        if (count < 0) {
            if (errno == EINTR) continue;
            return NoReply(IP_GENERAL_FAILURE);
        }
        if (count == 0) {
            // Only a capped chunk ran out and more time remains, so poll again instead of
            // reporting a time-out.
            if (left > static_cast<ULONGLONG>(INT_MAX)) continue;
            return NoReply(IP_REQ_TIMED_OUT);
        }
        // With IP_RECVERR set, ICMP errors for this socket arrive on its error queue and raise
        // POLLERR; while an error is flagged, no datagram is read in that pass.
        if (ready.revents & POLLERR) {
            EchoAnswer answer;
            if (ReadErrorReport(fd, start, answer)) return answer;
            continue;
        }
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return NoReply(ErrorOfErrno(errno));
        }
        std::optional<EchoAnswer> answer =
            ReadEchoReply(buffer.data(), static_cast<size_t>(n), sequence, from.sin_addr.s_addr);
        if (!answer) continue;  // not the reply to this request
        // Counted from just before sendto, so the socket setup is left out of the round trip.
        answer->roundTripMs = Elapsed(start);
        return std::move(*answer);
    }
}

}  // namespace

std::optional<EchoAnswer> ReadEchoReply(const BYTE* bytes, size_t count, uint16_t sequence, IPAddr from) {
    // A null pointer, or fewer bytes than a header, cannot be a reply and yields nothing.
    if (!bytes || count < kHeaderSize) return std::nullopt;
    icmphdr header{};
    std::memcpy(&header, bytes, kHeaderSize);
    // The sequence travels in network byte order and is compared in host order with the value the
    // sender chose.
    if (header.type != ICMP_ECHOREPLY || ntohs(header.un.echo.sequence) != sequence) return std::nullopt;
    EchoAnswer answer;
    answer.from = from;
    answer.data.assign(bytes + kHeaderSize, bytes + count);
    return answer;
}

int OpenPingSocket() {
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
}

EchoAnswer SendOverPingSocket(const EchoRequest& request) {
    // Process-wide and atomic, so concurrent requests on different threads get distinct sequence
    // numbers; as a uint16_t it wraps from 65535 to 0.
    static std::atomic<uint16_t> nextSequence{1};
    const Descriptor socket(OpenPingSocket());
    if (socket.get() < 0) {
        const DWORD error = ErrorOfErrno(errno);
        // Only a refused socket (EACCES or EPERM) prints the one-time message on stderr; other
        // failures return their status silently.
        if (error == ERROR_ACCESS_DENIED) SayRefusedOnce();
        return NoReply(error);
    }
    const int on = 1;
    // IP_RECVERR routes ICMP errors to the error queue that AwaitReply reads on POLLERR;
    // SO_BROADCAST lets sendto accept a broadcast destination.
    if (!SetOption(socket.get(), SOL_IP, IP_RECVERR, on) ||
        !SetOption(socket.get(), SOL_SOCKET, SO_BROADCAST, on))
        return NoReply(IP_GENERAL_FAILURE);
    if (!ApplyOptions(socket.get(), request)) return NoReply(IP_BAD_OPTION);

    // The kernel sets the identifier (the socket's own) and the checksum.
    const uint16_t sequence = nextSequence.fetch_add(1);
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.sequence = htons(sequence);
    std::vector<BYTE> packet(kHeaderSize + request.data.size());
    std::memcpy(packet.data(), &header, kHeaderSize);
    if (!request.data.empty())
        std::memcpy(packet.data() + kHeaderSize, request.data.data(), request.data.size());

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = request.destination;
    // The deadline in AwaitReply counts from this reading as well, so the time-out covers the send
    // too.
    const ULONGLONG start = GetTickCount64();
    if (sendto(socket.get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) < 0)
        return NoReply(ErrorOfErrno(errno));
    return AwaitReply(socket.get(), sequence, start, request.timeoutMs);
}

}  // namespace icmp
