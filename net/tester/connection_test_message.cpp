/*
 * Builds and reads the 14-byte control messages field by field, big-endian, and rewrites the check
 * at offset 12 after every write. Alongside are the helpers that make and match test datagrams,
 * and that read an exact byte count from the control stream either without a limit of their own or
 * within a time-out.
 */
#include "net/tester/connection_test_message.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/clock.h"

// The check is written last, after the fields it covers; the two values stay 0 from the member
// initializer.
TConnectionTestMessage::TConnectionTestMessage(WORD type, WORD status) {
    Write16(0, type);
    Write16(2, status);
    Write16(12, ComputeCheck());
}

// No check test here: a corrupt copy is kept as it is, and IsValid reports it.
TConnectionTestMessage TConnectionTestMessage::FromBytes(const BYTE (&bytes)[kSize]) {
    TConnectionTestMessage message;
    std::memcpy(message.m_aBytes, bytes, kSize);
    return message;
}

void TConnectionTestMessage::SetStatus(WORD status) {
    Write16(2, status);
    Write16(12, ComputeCheck());
}

void TConnectionTestMessage::SetValue1(DWORD value) {
    Write32(4, value);
    Write16(12, ComputeCheck());
}

void TConnectionTestMessage::SetValue2(DWORD value) {
    Write32(8, value);
    Write16(12, ComputeCheck());
}

WORD TConnectionTestMessage::Read16(int at) const {
    return static_cast<WORD>(m_aBytes[at] << 8 | m_aBytes[at + 1]);
}

DWORD TConnectionTestMessage::Read32(int at) const {
    return static_cast<DWORD>(Read16(at)) << 16 | Read16(at + 2);
}

void TConnectionTestMessage::Write16(int at, WORD value) {
    m_aBytes[at] = static_cast<BYTE>(value >> 8);
    m_aBytes[at + 1] = static_cast<BYTE>(value);
}

void TConnectionTestMessage::Write32(int at, DWORD value) {
    Write16(at, static_cast<WORD>(value >> 16));
    Write16(at + 2, static_cast<WORD>(value));
}

WORD TConnectionTestMessage::ComputeCheck() const {
    WORD check = 0;
    for (int i = 0; i < 12; ++i)
        check ^= static_cast<WORD>(static_cast<int16_t>(static_cast<int8_t>(m_aBytes[i])));
    return check;
}

namespace {

// The text a test datagram carries, as the sender cuts it.
std::string TestText(std::string_view prefix, std::string_view suffix) {
    std::string text(prefix);
    text.append(suffix);
    // Cut at 127 so that, with its zero byte, the datagram fits kTestDatagramCapacity, 128.
    if (text.size() > kTestTextLimit) text.resize(kTestTextLimit);
    return text;
}

}  // namespace

std::string SuffixText(const BYTE* bytes, DWORD count) {
    if (!bytes) return {};
    const char* text = reinterpret_cast<const char*>(bytes);
    // Stops at the first zero byte, or at count if there is none, so an unterminated buffer is not
    // read past count.
    return std::string(text, strnlen(text, count));
}

std::string MakeTestDatagram(std::string_view prefix, std::string_view suffix) {
    std::string datagram = TestText(prefix, suffix);
    datagram.push_back('\0');
    return datagram;
}

// Comparing the cut text lets a 200-character suffix still match the 128-byte datagram its sender
// made. A count shorter than the text fails before memcmp reads.
bool IsTestDatagram(std::string_view prefix, std::string_view suffix, const BYTE* data, DWORD count) {
    const std::string expected = TestText(prefix, suffix);
    // Byte for byte: a char of 0x80 or above is negative here, a BYTE never is.
    return data && count >= expected.size() && std::memcmp(expected.data(), data, expected.size()) == 0;
}

BOOL ReceiveExactly(TChannel& channel, BYTE* buffer, DWORD count, DWORD* received) {
    DWORD total = 0;
    BOOL ok = TRUE;
    while (total < count) {
        DWORD got = 0;
        // A receive of zero bytes means the stream ended; without this test the loop would spin.
        if (!channel.Receive(buffer + total, count - total, &got) || got == 0) {
            ok = FALSE;
            break;
        }
        // min keeps total at most count, even if a receive reports more than it was asked for.
        total += std::min(got, count - total);
    }
    if (received) *received = total;
    return ok;
}

BOOL ReceiveWithin(TChannel& channel, BYTE* buffer, DWORD count, DWORD* received, DWORD timeoutMs) {
    const uint64_t deadline = vexa::kernel::DeadlineAfter(timeoutMs);
    DWORD total = 0;
    bool ended = false;
    while (total < count && !ended) {
        const DWORD left = vexa::kernel::RemainingMs(deadline);
        ended = left == 0;  // one more look: what is there already still counts
        (void)channel.SetReceiveTimeout(std::clamp<DWORD>(left, 1, kReceiveSliceMs));
        DWORD got = 0;
        if (channel.Receive(buffer + total, count - total, &got)) {
            total += std::min(got, count - total);
            ended = ended || got == 0;  // the peer closed the connection
        } else {
            // Any failure other than a time-out, or a closed channel, ends the wait at once. A
            // plain time-out just loops back toward the deadline.
            ended = ended || channel.GetLastError() != NetTimedOut || !channel.IsOpen();
        }
    }
    (void)channel.SetReceiveTimeout(0);  // the other reads of the connection wait without a limit
    if (received) *received = total;
    return total == count ? TRUE : FALSE;
}
