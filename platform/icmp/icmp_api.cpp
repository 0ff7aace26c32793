/*
 * Implements the built-in ICMP.DLL. A locked set of open handle values stands for the echo
 * handles. IcmpSendEcho checks the handle, the arguments and the reply room, turns the call into
 * an EchoRequest, records it for tests, and takes an EchoAnswer from the reachability seam or from
 * SendOverPingSocket. StoreReply writes an answer into the caller's buffer; when there is no
 * reply, the error becomes the last error and the call answers 0.
 */
#include "platform/icmp/icmp_api.h"

#include <cstring>
#include <mutex>
#include <set>

#include "platform/base/win_error.h"
#include "platform/icmp/icmp_test_seams.h"
#include "platform/icmp/ping_socket.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/module_loader.h"

namespace {

// Room an answer may need beyond the echoed data: an ICMP error carries 8 bytes of the request.
constexpr DWORD kErrorRoom = 8;

// next only grows, by 4 each time, so a closed value is never handed out again. open holds the
// values not yet closed, and lock guards both fields.
struct Handles {
    std::mutex lock;
    std::set<uintptr_t> open;
    uintptr_t next = 0x1C0;
};

// Never destroyed: handles may be closed while static destructors run.
Handles& TheHandles() {
    static Handles& handles = *new Handles;
    return handles;
}

bool IsOpen(HANDLE handle) {
    Handles& handles = TheHandles();
    std::lock_guard<std::mutex> hold(handles.lock);
    return handles.open.count(reinterpret_cast<uintptr_t>(handle)) != 0;
}

icmp::EchoRequest RequestOf(IPAddr destination, const BYTE* data, WORD size,
                            const IP_OPTION_INFORMATION* options, DWORD timeoutMs) {
    icmp::EchoRequest request;
    request.destination = destination;
    request.data.assign(data, data + size);
    request.timeoutMs = timeoutMs;
    if (options) {
        request.hasOptions = true;
        request.ttl = options->Ttl;
        request.tos = options->Tos;
        request.flags = options->Flags;
        // IP options are copied only when both the pointer and the size are set; a size with a
        // null pointer sends none.
        if (options->OptionsData && options->OptionsSize)
            request.ipOptions.assign(options->OptionsData, options->OptionsData + options->OptionsSize);
    }
    return request;
}

// kReachable answers at once, as if the destination itself replied: the data echoed, IP_SUCCESS, a
// round trip of 0. kUnreachable times out without waiting. Only kRealSocket reaches the network.
icmp::EchoAnswer Answer(const icmp::EchoRequest& request) {
    switch (icmp::ReachabilityInForce()) {
        case icmp::testing::Reachability::kReachable: {
            icmp::EchoAnswer answer;
            answer.from = request.destination;
            answer.data = request.data;
            return answer;
        }
        case icmp::testing::Reachability::kUnreachable:
            return icmp::NoReply(IP_REQ_TIMED_OUT);
        case icmp::testing::Reachability::kRealSocket:
            break;
    }
    return icmp::SendOverPingSocket(request);
}

}  // namespace

namespace icmp {

void StoreReply(const EchoAnswer& answer, BYTE* reply, DWORD replySize) {
    // The REQUIRES keeps replySize at or above the record's size, so this subtraction does not go
    // below zero.
    const size_t room = replySize - sizeof(ICMP_ECHO_REPLY);
    size_t size = answer.data.size() < room ? answer.data.size() : room;
    // DataSize is a USHORT, so the copy stops at 0xFFFF bytes even when more would fit.
    if (size > 0xFFFF) size = 0xFFFF;
    BYTE* data = reply + sizeof(ICMP_ECHO_REPLY);
    if (size) std::memcpy(data, answer.data.data(), size);
    ICMP_ECHO_REPLY record{};
    record.Address = answer.from;
    record.Status = answer.status;
    record.RoundTripTime = answer.roundTripMs;
    record.DataSize = static_cast<USHORT>(size);
    record.Data = data;
    // The record is built in a local and copied as bytes because reply may be unaligned.
    std::memcpy(reply, &record, sizeof record);
}

}  // namespace icmp

HANDLE IcmpCreateFile() {
    Handles& handles = TheHandles();
    std::lock_guard<std::mutex> hold(handles.lock);
    const uintptr_t handle = handles.next;
    handles.next += 4;
    handles.open.insert(handle);
    return reinterpret_cast<HANDLE>(handle);
}

BOOL IcmpCloseHandle(HANDLE handle) {
    Handles& handles = TheHandles();
    std::lock_guard<std::mutex> hold(handles.lock);
    if (handles.open.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

DWORD IcmpSendEcho(HANDLE handle, IPAddr destination, LPVOID data, WORD size, PIP_OPTION_INFORMATION options,
                   LPVOID reply, DWORD replySize, DWORD timeoutMs) {
    // Checked in this order: a closed handle is refused before the arguments are looked at. All
    // three refusals come before RecordRequest, so a refused call is never recorded.
    if (!IsOpen(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if ((!data && size) || !reply) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Example: 16 bytes of data need sizeof(ICMP_ECHO_REPLY) + 16 + 8 bytes. One byte less gives
    // IP_BUF_TOO_SMALL, even though the echoed data alone would fit.
    if (replySize < sizeof(ICMP_ECHO_REPLY) + size + kErrorRoom) {
        SetLastError(IP_BUF_TOO_SMALL);
        return 0;
    }
    const icmp::EchoRequest request =
        RequestOf(destination, static_cast<const BYTE*>(data), size, options, timeoutMs);
    icmp::RecordRequest(request);
    const icmp::EchoAnswer answer = Answer(request);
    // A nonzero error means there is no reply, and nothing is written to reply.
    if (answer.error) {
        SetLastError(answer.error);
        return 0;
    }
    icmp::StoreReply(answer, static_cast<BYTE*>(reply), replySize);
    return 1;
}

// Programs that link platform_icmp are made to keep this (see CMakeLists.txt), so the library exists
// wherever its users are linked, although nobody calls it by its C++ name.
extern "C" {
extern const bool vexa_icmp_library_registered;
// Runs while this variable is initialized and registers the three exports under "ICMP.DLL", so
// that LoadLibraryW and GetProcAddress find them by name.
const bool vexa_icmp_library_registered = [] {
    loader::RegisterBuiltInModule(u"ICMP.DLL",
                                  {{"IcmpCreateFile", reinterpret_cast<FARPROC>(&IcmpCreateFile)},
                                   {"IcmpCloseHandle", reinterpret_cast<FARPROC>(&IcmpCloseHandle)},
                                   {"IcmpSendEcho", reinterpret_cast<FARPROC>(&IcmpSendEcho)}});
    return true;
}();
}
