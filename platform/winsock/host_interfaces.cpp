/*
 * Answers the host name and the host's non-loopback IPv4 interface addresses from the system. When
 * a test has installed a fake answer, that answer replaces both until it is reset, and the shared
 * mutex guards it.
 */
#include "platform/winsock/host_interfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace winsock {
namespace {

struct FakeHost {
    std::optional<std::string> name;
    std::vector<IPv4Address> addresses;
};

std::mutex g_mutex;
std::optional<FakeHost> g_fake;

}  // namespace

bool HostName(std::string& name) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_fake) {
            if (!g_fake->name) return false;
            name = *g_fake->name;
            return true;
        }
    }
    char buffer[256] = {};
    // The buffer starts zeroed and one byte is held back, so the name stays terminated even when
    // gethostname truncates a 255-byte name.
    if (gethostname(buffer, sizeof(buffer) - 1) != 0) return false;
    name = buffer;
    return true;
}

std::vector<IPv4Address> InterfaceAddresses() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_fake) return g_fake->addresses;
    }
    std::vector<IPv4Address> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return found;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        IPv4Address a;
        std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
        if (a[0] == 127) continue;
        // A linear search keeps only the first occurrence of each address, which preserves the
        // interface order.
        if (std::find(found.begin(), found.end(), a) == found.end()) found.push_back(a);
    }
    freeifaddrs(list);
    return found;
}

void SetHostForTesting(std::optional<std::string> name, std::vector<IPv4Address> addresses) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fake = FakeHost{std::move(name), std::move(addresses)};
}

void ResetHostForTesting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fake.reset();
}

}  // namespace winsock
