// TBlockingSocket: the socket object of the stream channels on systems outside the NT family. Blocking
// calls only: every asynchronous operation answers FALSE; the async flag is only recorded.
#pragma once

#include "net/channels/socket.h"

class TBlockingSocket final : public TSocket {
public:
    explicit TBlockingSocket(BYTE async) : TSocket(async) {}
};
