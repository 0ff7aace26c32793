// Takes arbitrary bytes as one datagram an ICMP socket received after an echo request (the request's
// sequence number and size come first), reads it as the echo stand-in does, and hands a reply that matches
// to the caller's buffer as IcmpSendEcho does, sized as the callers size it. Nothing is read past the
// datagram nor written past the buffer, and the data handed out is the data that came.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/icmp/echo_request.h"
#include "platform/icmp/ping_socket.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr size_t kHeaderSize = 8;
constexpr size_t kErrorRoom = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 65536 + 4) return 0;
    const uint16_t sequence = static_cast<uint16_t>(data[0] << 8 | data[1]);
    const size_t requestSize = (static_cast<size_t>(data[2]) << 8 | data[3]) % 8193;
    // The datagram on the heap at its exact size, so a read past it is caught.
    const std::vector<BYTE> datagram(data + 4, data + size);
    const IPAddr from = htonl(0x7F000001);
    const auto answer =
        icmp::ReadEchoReply(datagram.empty() ? nullptr : datagram.data(), datagram.size(), sequence, from);
    const bool matches =
        datagram.size() >= kHeaderSize && datagram[0] == 0 && (datagram[6] << 8 | datagram[7]) == sequence;
    Check(answer.has_value() == matches);
    if (!answer) return 0;
    Check(answer->error == 0 && answer->status == IP_SUCCESS && answer->from == from);
    Check(answer->data == std::vector<BYTE>(datagram.begin() + kHeaderSize, datagram.end()));

    std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + requestSize + kErrorRoom);
    icmp::StoreReply(*answer, reply.data(), static_cast<DWORD>(reply.size()));
    ICMP_ECHO_REPLY record;
    std::memcpy(&record, reply.data(), sizeof record);
    const size_t room = reply.size() - sizeof record;
    const size_t stored = answer->data.size() < room ? answer->data.size() : room;
    Check(record.DataSize == stored && record.Status == IP_SUCCESS && record.Address == from);
    Check(record.Data == reply.data() + sizeof record);
    Check(stored == 0 || std::memcmp(reply.data() + sizeof record, answer->data.data(), stored) == 0);
    return 0;
}
