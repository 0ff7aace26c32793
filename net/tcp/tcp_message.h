// TTcpMessage: one primitive of the TCP transaction service (net/tcp/tcp_service.h), carried as the payload
// of one framed message. Fields in little-endian order (the senders' host order), unlike the big-endian frame
// header around them:
//   offset 0  u32  key port (0 in requests this side starts; the received value echoed in answers)
//   offset 4  u32  key address (likewise)
//   offset 8  u16  TID
//   offset 10 u16  reserved, written 0, ignored on receipt
//   offset 12 u32  type: 0 invoke, 1 invoke response, 2 result, 3 result response
//   offset 16 u32  invoke class for type 0 (0, 1 or 2); 0 for the others
//   offset 20      the data, to the end of the message (may be empty)
//
// Contract:
// - Write(key, type, class, data, size, out): the message into out (resized to 20 + size).
// - Parse(message, length, out): FALSE for fewer than 20 bytes; otherwise the fields, with data pointing
//   into the message (valid as long as it is) and size = length - 20. Any type is parsed; the service drops
//   types above 3.
#pragma once

#include <vector>

#include "net/tcp/transaction_key.h"
#include "platform/base/types.h"

struct TTcpMessage {
    static constexpr DWORD kHeaderSize = 20;
    static constexpr DWORD kInvoke = 0;
    static constexpr DWORD kInvokeResponse = 1;
    static constexpr DWORD kResult = 2;
    static constexpr DWORD kResultResponse = 3;

    TTransactionKey key;
    DWORD type = 0;
    DWORD invokeClass = 0;
    const BYTE* data = nullptr;
    DWORD size = 0;

    static void Write(const TTransactionKey& key, DWORD type, DWORD invokeClass, const BYTE* data, DWORD size,
                      std::vector<BYTE>& out);
    [[nodiscard]] static bool Parse(const BYTE* message, DWORD length, TTcpMessage& out);
};
