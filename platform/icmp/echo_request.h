// One echo request as IcmpSendEcho was asked to send it, and what came back: the shape shared by the real
// socket, the test seam and the calls of icmp_api.h.
#pragma once

#include <vector>

#include "platform/icmp/icmp_api.h"

namespace icmp {

struct EchoRequest {
    IPAddr destination = 0;  // network byte order
    std::vector<BYTE> data;
    bool hasOptions = false;  // false: the system's TTL and TOS, no flags, no IP options
    UCHAR ttl = 0;
    UCHAR tos = 0;
    UCHAR flags = 0;
    std::vector<BYTE> ipOptions;
    DWORD timeoutMs = 0;
};

// Either no reply (error is the last-error code IcmpSendEcho reports) or one reply (error 0) whose status
// is IP_SUCCESS or the error the network answered.
struct EchoAnswer {
    DWORD error = 0;
    DWORD status = IP_SUCCESS;
    IPAddr from = 0;  // network byte order
    DWORD roundTripMs = 0;
    std::vector<BYTE> data;
};

// Writes a reply as IcmpSendEcho hands it out: the ICMP_ECHO_REPLY record first (no alignment needed),
// then as much of the data as fits behind it (at most 0xFFFF bytes); the record's Data points there.
// REQUIRES: replySize >= sizeof(ICMP_ECHO_REPLY).
void StoreReply(const EchoAnswer& answer, BYTE* reply, DWORD replySize);

inline EchoAnswer NoReply(DWORD error) {
    EchoAnswer answer;
    answer.error = error;
    return answer;
}

}  // namespace icmp
