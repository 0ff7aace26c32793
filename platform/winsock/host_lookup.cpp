/*
 * Implements the Winsock host-name functions over getaddrinfo and getnameinfo, or over a table
 * installed by FakeHostTable while one exists. Every successful look-up goes through Answer, which
 * rebuilds the calling thread's hostent, so the pointers it hands out stay valid until that
 * thread's next look-up. Every failure goes through Fail, which sets the Winsock error and answers
 * null. LookupError maps the resolver's error codes to Winsock codes.
 */
#include "platform/winsock/host_lookup.h"

#include <strings.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <optional>

namespace winsock {
namespace {

std::mutex g_mutex;
std::optional<std::vector<testing::HostRow>> g_fakeTable;

// The record a look-up answers: it belongs to the calling thread and is rebuilt by its next look-up.
struct HostRecord {
    std::string name;
    std::vector<IPv4Address> addresses;
    std::vector<char*> addressList;
    // The alias list is empty: it holds only the terminating null.
    char* aliases[1] = {nullptr};
    hostent entry{};
};

thread_local HostRecord t_record;

hostent* Answer(std::string name, std::vector<IPv4Address> addresses) {
    HostRecord& record = t_record;
    record.name = std::move(name);
    record.addresses = std::move(addresses);
    record.addressList.clear();
    // These pointers point into record.addresses, so the list is rebuilt after that vector has
    // been replaced and is never carried over from an earlier answer.
    for (IPv4Address& a : record.addresses) record.addressList.push_back(reinterpret_cast<char*>(a.data()));
    record.addressList.push_back(nullptr);
    record.entry.h_name = record.name.data();
    record.entry.h_aliases = record.aliases;
    record.entry.h_addrtype = AF_INET;
    record.entry.h_length = 4;
    record.entry.h_addr_list = record.addressList.data();
    return &record.entry;
}

hostent* Fail(int error) {
    WSASetLastError(error);
    return nullptr;
}

// Resolver failures map to Winsock codes. Any code not listed, such as a system error, becomes
// WSANO_RECOVERY.
int LookupError(int eai) {
    switch (eai) {
        case EAI_AGAIN:
            return WSATRY_AGAIN;
        case EAI_NONAME:
            return WSAHOST_NOT_FOUND;
        case EAI_NODATA:
            return WSANO_DATA;
        default:
            return WSANO_RECOVERY;
    }
}

hostent* LocalHost() {
    std::string name;
    if (!HostName(name)) return Fail(WSANO_RECOVERY);
    std::vector<IPv4Address> addresses = InterfaceAddresses();
    // A host with no usable interface still answers one address, the loopback address.
    if (addresses.empty()) addresses.push_back({127, 0, 0, 1});
    return Answer(std::move(name), std::move(addresses));
}

std::optional<IPv4Address> DottedAddress(const char* text) {
    IPv4Address a;
    if (::inet_pton(AF_INET, text, a.data()) != 1) return std::nullopt;
    return a;
}

}  // namespace

int gethostname(char* name, int namelen) {
    if (!IsStarted()) {
        WSASetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    std::string host;
    // The terminator needs room too: "station" (7 bytes) fits a buffer of 8 but not one of 7. A
    // host name that cannot be read also fails with WSAEFAULT.
    if (!name || namelen <= 0 || !HostName(host) || host.size() + 1 > static_cast<size_t>(namelen)) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    std::memcpy(name, host.c_str(), host.size() + 1);
    return 0;
}

hostent* gethostbyname(const char* name) {
    if (!IsStarted()) return Fail(WSANOTINITIALISED);
    if (!name) return LocalHost();
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_fakeTable) {
            for (const testing::HostRow& row : *g_fakeTable) {
                // The answer carries the table's spelling of the name, not the caller's.
                if (::strcasecmp(row.name.c_str(), name) == 0) return Answer(row.name, row.addresses);
            }
            // Dotted text found in no row still answers itself, so only names need rows.
            if (auto dotted = DottedAddress(name)) return Answer(name, {*dotted});
            return Fail(WSAHOST_NOT_FOUND);
        }
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Fixing one socket type keeps getaddrinfo from returning each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (int error = ::getaddrinfo(name, nullptr, &hints, &found)) return Fail(LookupError(error));
    std::vector<IPv4Address> addresses;
    // With AI_CANONNAME, only the first entry carries the official name; when it has none, the
    // name that was asked for stands in.
    std::string official = found->ai_canonname ? found->ai_canonname : name;
    for (const addrinfo* i = found; i; i = i->ai_next) {
        IPv4Address a;
        std::memcpy(a.data(), &reinterpret_cast<const sockaddr_in*>(i->ai_addr)->sin_addr, 4);
        bool seen = false;
        // Duplicates are dropped and the resolver's order is kept.
        for (const IPv4Address& b : addresses) seen = seen || b == a;
        if (!seen) addresses.push_back(a);
    }
    ::freeaddrinfo(found);
    if (addresses.empty()) return Fail(WSANO_DATA);
    return Answer(std::move(official), std::move(addresses));
}

hostent* gethostbyaddr(const char* addr, int len, int type) {
    if (!IsStarted()) return Fail(WSANOTINITIALISED);
    if (!addr || len != 4) return Fail(WSAEFAULT);
    if (type != AF_INET) return Fail(WSAEAFNOSUPPORT);
    IPv4Address address;
    std::memcpy(address.data(), addr, 4);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_fakeTable) {
            for (const testing::HostRow& row : *g_fakeTable) {
                for (const IPv4Address& a : row.addresses) {
                    if (a == address) return Answer(row.name, {address});
                }
            }
            return Fail(WSAHOST_NOT_FOUND);
        }
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    std::memcpy(&sa.sin_addr, address.data(), 4);
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address with no name fail instead of answering its dotted text.
    if (int error = ::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof(sa), host, sizeof(host),
                                  nullptr, 0, NI_NAMEREQD)) {
        return Fail(LookupError(error));
    }
    return Answer(host, {address});
}

namespace testing {

FakeHostTable::FakeHostTable(std::vector<HostRow> rows) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fakeTable = std::move(rows);
}

// The destructor clears the table whatever it holds, so look-ups go back to the system resolver.
FakeHostTable::~FakeHostTable() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fakeTable.reset();
}

}  // namespace testing
}  // namespace winsock
