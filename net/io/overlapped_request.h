// TOverlappedRequest: one overlapped socket operation in flight. The OVERLAPPED comes first (as a base), so
// the completion routine gets the request back from the OVERLAPPED pointer a completion packet carries. The
// one who starts the operation allocates the request; the completion routine frees it, or the starter when
// the start failed.
#pragma once

#include "platform/base/types.h"
#include "platform/winsock/overlapped_io.h"

struct TOverlappedRequest : OVERLAPPED {
    static constexpr DWORD kReceive = 1;
    static constexpr DWORD kSend = 2;

    TOverlappedRequest() : OVERLAPPED{} {}
    virtual ~TOverlappedRequest() = default;

    WSABUF buffer{};
    DWORD_PTR context = 0;
    DWORD operation = 0;
    sockaddr_in source{};
    INT sourceLength = sizeof(sockaddr_in);

    static TOverlappedRequest* From(OVERLAPPED* overlapped) {
        return static_cast<TOverlappedRequest*>(overlapped);
    }
};
