#include "net/wdp/wdp_transport.h"

#include <new>

#include "net/wdp/wdp_layer.h"
#include "net/wdp/wdp_stream_channel_async.h"
#include "net/wdp/wdp_stream_channel_sync.h"
#include "platform/kernel/os_version.h"
#include "platform/winsock/winsock.h"
#include "platform/winsock/wsa_error.h"

namespace {

// NT 4.x and 5.x complete socket operations on completion ports; the framing is then driven by them.
bool CompletesAsynchronously() {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    return GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           (info.dwMajorVersion == 4 || info.dwMajorVersion == 5);
}

}  // namespace

std::unique_ptr<TWDPTransport> TWDPTransport::Create(DWORD type, DWORD bufferSize) {
    try {
        if (type == kDatagramType) return std::make_unique<WDPLayer>(0, bufferSize);
        if (type != kStreamType) return nullptr;
        if (CompletesAsynchronously()) return std::make_unique<TWDPStreamChannelAsync>();
        return std::make_unique<TWDPStreamChannelSync>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

BOOL TWDPTransport::Destroy(std::unique_ptr<TWDPTransport>& transport) {
    if (!transport) return FALSE;
    transport.reset();
    return TRUE;
}

DWORD TWDPTransport::ClosedCode(TNetErrorCode error) {
    switch (error) {
        case NetDisconnected:
            return 0;
        case NetSuccess:  // reception ended while nothing failed: this side ended it
        case NetAborted:  // a receive cut short by this side's close
        case NetConnectionAborted:
            return WSAECONNABORTED;
        case NetConnectionReset:
            return WSAECONNRESET;
        case NetTimedOut:
            return WSAETIMEDOUT;
        case NetNetworkUnreachable:
            return WSAENETUNREACH;
        default:
            return kCauseUnknown;
    }
}

void TWDPTransport::BeforeSend() {
    WSASetLastError(0);
}

DWORD TWDPTransport::SendFailureCode() {
    const int error = WSAGetLastError();
    // A blocking send returns short without an error only when its time-out passed part-way.
    if (error == 0 || error == WSAETIMEDOUT) return WSAETIMEDOUT;
    return static_cast<DWORD>(error);
}
