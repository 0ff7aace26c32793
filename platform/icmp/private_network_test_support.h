// For tests of the real ICMP socket: a place where it works. Where the process's network namespace refuses
// unprivileged ICMP sockets (net.ipv4.ping_group_range), the test's work runs on a thread of its own in a new
// network namespace (loopback up, ICMP sockets allowed to every group), which ends with the thread; where
// neither is possible the test skips with kNoPingSockets / kNoPrivateNetwork. Traffic stays on loopback.
#pragma once

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>

#include "platform/icmp/icmp_test_seams.h"

namespace icmp::testing {

inline constexpr char kNoPingSockets[] =
    "this system allows no unprivileged ICMP socket (net.ipv4.ping_group_range) and no private network "
    "namespace";
inline constexpr char kNoPrivateNetwork[] = "this system allows no private network namespace";

inline bool BringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strcpy(request.ifr_name, "lo");
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

// Writes a setting of the calling thread's network namespace.
inline bool WriteSetting(const char* path, const char* value) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t size = static_cast<ssize_t>(std::strlen(value));
    const bool written = write(fd, value, size) == size;
    close(fd);
    return written;
}

struct PrivateNetwork {
    bool loopbackUp = true;
    bool answersEchoes = true;
};

// Runs `work` on a thread of its own in a new network namespace that allows ICMP sockets to every group.
// False when the system lets us make none.
inline bool RunInPrivateNetwork(const PrivateNetwork& network, const std::function<void()>& work) {
    bool ran = false;
    std::thread([&] {
        if (unshare(CLONE_NEWNET) != 0 || (network.loopbackUp && !BringLoopbackUp()) ||
            !WriteSetting("/proc/sys/net/ipv4/ping_group_range", "0 2147483647") ||
            (!network.answersEchoes && !WriteSetting("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")) ||
            !PingSocketsAllowed())
            return;
        work();
        ran = true;
    }).join();
    return ran;
}

// Runs `work` where ICMP sockets are allowed: here, or in a private network. False when neither is possible.
inline bool RunWherePingSocketsWork(const std::function<void()>& work) {
    if (!PingSocketsAllowed()) return RunInPrivateNetwork({}, work);
    work();
    return true;
}

}  // namespace icmp::testing
