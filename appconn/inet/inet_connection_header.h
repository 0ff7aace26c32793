// The hello exchange that opens an INet connection (inet_proxy_stub.h), before any RPC traffic.
//
// TINetConnectionHeader: 28 bytes, every field little-endian, no framing around them:
//   0  u32 code: 16 connection request, 32 accepted, 33 refused, 17 identification
//   4  u32 version, always 0x0002014F (4F 01 02 00)
//   8  GUID in its memory layout (Data1 u32, Data2 u16, Data3 u16, Data4 8 bytes); null unless set
//   24 u16 value (the connection-test value in code 17); 0 unless set
//   26 2 bytes of padding: zero when written, not examined when read
// A new header holds its code, the version, the null GUID and value 0. SetData copies 28 bytes; false,
// nothing changed, when fewer are given.
//
// TINetHeaderChannel sends and receives one header on a connected stream channel (not owned):
// - Send: the channel must report itself open and take all 28 bytes in one send.
// - Receive(header, deadline): reads the answer across however many segments it arrives in, asking up
//   to 256 bytes a time, until the deadline (an absolute reading of the tick clock, GetTickCount64, as
//   vexa::kernel::DeadlineAfter gives it; the caller starts it before the request goes out); the channel's
//   receive time-out is used in slices of at most kPollMs and cleared (no limit) afterwards. True when
//   exactly 28 bytes came; false when the channel is closed or ends, the deadline passes, or more than 28
//   bytes came before the 28th (a directory speaks again only after the application's identification),
//   or givenUp (asked between slices) says so.
// - One thread drives the channel meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "net/channels/channel.h"
#include "platform/base/types.h"

class TINetConnectionHeader {
public:
    static constexpr DWORD kConnectionRequest = 16;
    static constexpr DWORD kIdentification = 17;
    static constexpr DWORD kAccepted = 32;
    static constexpr DWORD kRefused = 33;
    static constexpr DWORD kVersion = 0x0002014F;
    static constexpr DWORD kSize = 28;

    explicit TINetConnectionHeader(DWORD code = 0);

    const BYTE* GetData() const { return m_bytes.data(); }
    DWORD GetSize() const { return kSize; }
    [[nodiscard]] bool SetData(const BYTE* bytes, DWORD length);

    DWORD GetCode() const { return Word32(0); }
    DWORD GetVersion() const { return Word32(4); }
    GUID GetGuid() const;
    WORD GetValue() const;
    void SetGuid(const GUID& guid);
    void SetValue(WORD value);

private:
    DWORD Word32(size_t offset) const;
    void PutWord32(size_t offset, DWORD value);

    std::array<BYTE, kSize> m_bytes{};
};

class TINetHeaderChannel {
public:
    static constexpr DWORD kReadSize = 256;
    static constexpr DWORD kPollMs = 50;

    explicit TINetHeaderChannel(TChannel* channel) : m_pChannel(channel) {}

    [[nodiscard]] bool Send(const TINetConnectionHeader& header);
    // givenUp, when set, is asked between slices: true ends the wait at once, unanswered.
    [[nodiscard]] bool Receive(TINetConnectionHeader& header, uint64_t deadline,
                               const std::function<bool()>& givenUp = {});

private:
    TChannel* m_pChannel;
};
