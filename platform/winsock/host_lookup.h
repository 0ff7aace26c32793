// Host names and IPv4 address look-ups under their Winsock names.
//
// Contract:
// - gethostname(name, length): the host's name (platform/winsock/host_interfaces.h), terminated; 0, or
//   SOCKET_ERROR with WSAEFAULT when it does not fit or WSANOTINITIALISED without a start-up.
// - gethostbyname(name): the IPv4 addresses of a name (a dotted address answers itself) in a record that
//   belongs to the calling thread and stays valid until its next look-up. A null name answers the local
//   host: its name and interface addresses (127.0.0.1 when it has none). Null on failure, with
//   WSAHOST_NOT_FOUND, WSATRY_AGAIN, WSANO_RECOVERY or WSANO_DATA.
// - gethostbyaddr(address, 4, AF_INET): the name of an IPv4 address (network order bytes), in the same
//   per-thread record; null with WSAHOST_NOT_FOUND when it has none.
// - Test seam: FakeHostTable makes both look-ups answer only from its rows (then dotted addresses answer
//   themselves), so tests send nothing to a name server. Names compare without case; a null name still
//   answers the local host.
// - inet_addr, htonl, ntohl, htons and ntohs are the C library's: same names, same results.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>

#include <string>
#include <vector>

#include "platform/winsock/host_interfaces.h"
#include "platform/winsock/socket_api.h"

namespace winsock {

int gethostname(char* name, int namelen);
hostent* gethostbyname(const char* name);
hostent* gethostbyaddr(const char* addr, int len, int type);

namespace testing {

struct HostRow {
    std::string name;
    std::vector<IPv4Address> addresses;  // network order bytes
};

class FakeHostTable {
public:
    explicit FakeHostTable(std::vector<HostRow> rows);
    ~FakeHostTable();
    FakeHostTable(const FakeHostTable&) = delete;
    FakeHostTable& operator=(const FakeHostTable&) = delete;
};

}  // namespace testing
}  // namespace winsock
