// The wire format of the network connection test: the 14-byte control messages, the 4-byte result record,
// the test datagrams, and the exact reads of the control stream. The client
// (net/tester/connection_tester_client.h) and its peer (net/tester/connection_tester_peer.h) both speak it.
//
// Contract:
// - TConnectionTestMessage: {u16 type, u16 status, u32 value1, u32 value2, u16 check}, every field
//   big-endian; the check is the XOR of the 12 bytes before it, each sign-extended to 16 bits. A new message
//   holds the type and status, values 0 and the matching check; every setter keeps the check matching.
//   FromBytes takes any 14 bytes as they are; IsValid says whether their check matches.
// - The status of a parameters message (type 2) is the length of the 8-bit text that follows it; every
//   other message has status 0.
// - Test datagram: the prefix ("Multicast" or "Unicast") and the suffix, cut at 127 characters, then a zero
//   byte. IsTestDatagram: whether a datagram of `count` bytes begins with that cut text; never reads past
//   `count`.
// - ReceiveExactly(channel, buffer, count, received): receives until `count` bytes arrived, across as many
//   receives as the stream hands them in; FALSE when a receive fails or the stream ends first. `received`
//   holds the bytes that did arrive. It has no time limit of its own: the caller bounds it (a watchdog that
//   closes the channel, or the channel's receive time-out).
// - ReceiveWithin(channel, buffer, count, received, time-out ms): the same, but it stops waiting once the
//   time-out (on the tick clock) has passed and leaves the channel open: bytes that are late stay unread.
//   Each receive waits at most kReceiveSliceMs (the channel's receive time-out, set back to 0, no limit, at
//   the end), and bytes already there when the time is up still count. FALSE when not all came in time or
//   the stream ended; `received` holds the bytes that did arrive.
#pragma once

#include <string>
#include <string_view>

#include "net/channels/channel.h"
#include "platform/base/types.h"

enum TConnectionTestType : WORD {
    kTestParameters = 2,
    kTestRoundTrip = 3,
    kTestMulticastStart = 4,
    kTestUnicastStart = 5,
    kTestMulticastReady = 6,
    kTestUnicastReady = 7,
    kTestMulticastVerdict = 8,
    kTestUnicastVerdict = 9,
    kTestEnd = 10,
};

class TConnectionTestMessage {
public:
    static constexpr DWORD kSize = 14;

    explicit TConnectionTestMessage(WORD type = 0, WORD status = 0);
    static TConnectionTestMessage FromBytes(const BYTE (&bytes)[kSize]);

    WORD GetType() const { return Read16(0); }
    WORD GetStatus() const { return Read16(2); }
    DWORD GetValue1() const { return Read32(4); }
    DWORD GetValue2() const { return Read32(8); }
    WORD GetCheck() const { return Read16(12); }
    void SetStatus(WORD status);
    void SetValue1(DWORD value);
    void SetValue2(DWORD value);
    bool IsValid() const { return GetCheck() == ComputeCheck(); }

    const BYTE* GetData() const { return m_aBytes; }

private:
    WORD Read16(int at) const;
    DWORD Read32(int at) const;
    void Write16(int at, WORD value);
    void Write32(int at, DWORD value);
    WORD ComputeCheck() const;

    BYTE m_aBytes[kSize] = {};
};

// The report of one test: ok 1 when the whole sequence ran to its end; the received and sent bits start at
// 12 (bits 4 and 8), a passed multicast test adds 2, a passed unicast test 1.
struct TConnectionTestResult {
    static constexpr BYTE kBitsAtStart = 12;
    static constexpr BYTE kMulticastBit = 2;
    static constexpr BYTE kUnicastBit = 1;

    BYTE reserved = 0;
    BYTE ok = 0;
    BYTE receivedBits = 0;
    BYTE sentBits = 0;
};
static_assert(sizeof(TConnectionTestResult) == 4);

inline constexpr std::string_view kMulticastPrefix = "Multicast";
inline constexpr std::string_view kUnicastPrefix = "Unicast";
inline constexpr size_t kTestTextLimit = 127;
inline constexpr DWORD kTestDatagramCapacity = 128;

// The suffix of a parameters message: its 8-bit text ends at its first zero byte, if any.
std::string SuffixText(const BYTE* bytes, DWORD count);

std::string MakeTestDatagram(std::string_view prefix, std::string_view suffix);
bool IsTestDatagram(std::string_view prefix, std::string_view suffix, const BYTE* data, DWORD count);

[[nodiscard]] BOOL ReceiveExactly(TChannel& channel, BYTE* buffer, DWORD count, DWORD* received);

inline constexpr DWORD kReceiveSliceMs = 50;
[[nodiscard]] BOOL ReceiveWithin(TChannel& channel, BYTE* buffer, DWORD count, DWORD* received,
                                 DWORD timeoutMs);
