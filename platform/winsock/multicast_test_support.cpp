#include "platform/winsock/multicast_test_support.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace winsock::testing {
namespace {

constexpr in_addr_t kLoopback = 0x7F000001;

// Must be called right after the failing call, before anything else can change errno.
std::string SystemError(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool WriteFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A short write counts as a failure.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

bool BringLoopbackUp(std::string& why) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = SystemError("socket");
        return false;
    }
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    // The current flags are read first so that setting IFF_UP keeps the others; a new network
    // namespace starts with its loopback interface down.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!up) why = SystemError("loopback up");
    ::close(fd);
    return up;
}

// A network namespace of the process's own: as root directly, otherwise inside a user namespace that maps
// the caller to root (possible only while the process has one thread).
bool EnterPrivateNetwork(std::string& why) {
    // If the process lacks the right to make a network namespace directly, it makes one together
    // with a user namespace in which the caller becomes root.
    if (::unshare(CLONE_NEWNET) != 0) {
        // The ids are read before unshare, because inside the new user namespace they are not
        // mapped yet.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            why = SystemError("unshare");
            return false;
        }
        // setgroups must be denied before an unprivileged process may write gid_map. Each map
        // makes the caller's id into id 0 inside the namespace, for one id only.
        if (!WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            why = SystemError("user namespace map");
            return false;
        }
    }
    return BringLoopbackUp(why);
}

struct PrivateNetwork {
    bool entered = false;
    std::string why;
    PrivateNetwork() { entered = EnterPrivateNetwork(why); }
};

// Entered before main: later threads (and sockets) of the process belong to the namespace.
const PrivateNetwork g_privateNetwork;

DWORD MakeGroup() {
    std::random_device random;
    // Only the low 16 bits are random, so two processes pick the same group with odds of 1 in
    // 65536.
    return 0xEFFF0000u | (random() & 0xFFFFu);  // 239.255.x.y
}

// One datagram to the test group out of 127.0.0.1, received by a member on 127.0.0.1. Nothing is sent
// unless the outgoing interface is loopback.
bool ProbeLoopback(std::string& why) {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Each step runs only while ok holds, so reason keeps the first failure, and both sockets are
    // still closed at the end.
    bool ok = receiver >= 0 && sender >= 0;
    if (!ok) why = SystemError("socket");
    // With the wildcard address and port 0 the system picks the port, and getsockname reads it
    // back so the datagram can be aimed at it.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof(local);
    if (ok && (::bind(receiver, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
               ::getsockname(receiver, reinterpret_cast<sockaddr*>(&local), &length) != 0)) {
        why = SystemError("bind");
        ok = false;
    }
    ip_mreqn membership{};
    membership.imr_multiaddr.s_addr = htonl(TestGroup());
    // The group is joined on the loopback interface, which is named here by its address.
    membership.imr_address.s_addr = htonl(kLoopback);
    if (ok && ::setsockopt(receiver, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
        why = SystemError("join on 127.0.0.1");
        ok = false;
    }
    in_addr out{};
    out.s_addr = htonl(kLoopback);
    in_addr check{};
    socklen_t checkLength = sizeof(check);
    // The interface is read back and compared, so a setting that did not take effect stops the
    // probe before anything is sent.
    if (ok && (::setsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof(out)) != 0 ||
               ::getsockopt(sender, IPPROTO_IP, IP_MULTICAST_IF, &check, &checkLength) != 0 ||
               check.s_addr != out.s_addr)) {
        why = SystemError("IP_MULTICAST_IF 127.0.0.1");
        ok = false;
    }
    if (ok) {
        sockaddr_in to = local;
        to.sin_addr.s_addr = htonl(TestGroup());
        // sizeof counts the terminator, so 6 bytes are sent and exactly 6 must come back.
        const char probe[] = "probe";
        pollfd ready{receiver, POLLIN, 0};
        char buffer[16];
        if (::sendto(sender, probe, sizeof(probe), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) !=
            sizeof(probe)) {
            why = SystemError("send to the group");
            ok = false;
        } else if (::poll(&ready, 1, 2000) != 1 ||
                   ::recv(receiver, buffer, sizeof(buffer), 0) != sizeof(probe)) {
            why = "a datagram sent to the group on 127.0.0.1 did not arrive";
            ok = false;
        }
    }
    if (receiver >= 0) ::close(receiver);
    if (sender >= 0) ::close(sender);
    return ok;
}

}  // namespace

DWORD TestGroup() {
    // The group is made once per process, so every test in the process uses the same group.
    static const DWORD group = MakeGroup();
    return group;
}

const MulticastSupport& Multicast() {
    // The probe runs once, on the first call; later calls answer the stored result.
    static const MulticastSupport support = [] {
        MulticastSupport s;
        s.privateNetwork = g_privateNetwork.entered;
        s.available = ProbeLoopback(s.reason);
        // The namespace's failure is added to the explanation only when both the namespace and the
        // probe failed.
        if (!s.available && !s.privateNetwork) {
            s.reason += " (no private network namespace: " + g_privateNetwork.why + ")";
        }
        return s;
    }();
    return support;
}

}  // namespace winsock::testing
