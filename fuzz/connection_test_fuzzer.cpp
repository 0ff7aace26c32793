// Takes arbitrary bytes as what a connection-test peer sends on the control connection, cut into segments
// of the sizes the first byte picks, and reads it the way the client does: exact 14-byte messages across
// segments, a parameters message's suffix of the announced length, and the input's pieces as test datagrams
// compared with the expected text. A message counts as valid exactly when rebuilding it from its fields
// gives its bytes; no read may go past what arrived.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/channels/scripted_channel.h"
#include "net/tester/connection_test_message.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Compares a datagram, copied to the heap at its exact size, with the expected text.
void CheckDatagram(std::string_view prefix, const std::string& suffix, const uint8_t* data, size_t size) {
    const std::vector<BYTE> datagram(data, data + size);
    const bool matches = IsTestDatagram(prefix, suffix, datagram.empty() ? nullptr : datagram.data(),
                                        static_cast<DWORD>(datagram.size()));
    std::string expected(prefix);
    expected += suffix;
    expected.resize(std::min(expected.size(), kTestTextLimit));
    Check(matches == (size >= expected.size() && std::memcmp(data, expected.data(), expected.size()) == 0));
    const std::string own = MakeTestDatagram(prefix, suffix);
    Check(IsTestDatagram(prefix, suffix, reinterpret_cast<const BYTE*>(own.data()),
                         static_cast<DWORD>(own.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 18)) return 0;
    const uint8_t pattern = data[0];
    net_testing::ScriptedChannel channel;
    std::vector<std::string> pieces;
    for (size_t at = 1, i = 0; at < size; ++i) {
        const size_t length = std::min<size_t>(1 + ((pattern >> (2 * (i % 4))) & 3) * 5, size - at);
        pieces.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    channel.chunks.assign(pieces.begin(), pieces.end());

    std::string suffix;
    for (;;) {
        BYTE bytes[TConnectionTestMessage::kSize];
        DWORD received = 0;
        if (!ReceiveExactly(channel, bytes, sizeof(bytes), &received)) {
            Check(received < sizeof(bytes));
            break;
        }
        Check(received == sizeof(bytes));
        const TConnectionTestMessage message = TConnectionTestMessage::FromBytes(bytes);
        TConnectionTestMessage rebuilt(message.GetType(), message.GetStatus());
        rebuilt.SetValue1(message.GetValue1());
        rebuilt.SetValue2(message.GetValue2());
        Check(message.IsValid() == (std::memcmp(rebuilt.GetData(), bytes, sizeof(bytes)) == 0));
        if (!message.IsValid() || message.GetType() != kTestParameters || message.GetStatus() == 0) continue;

        std::vector<BYTE> text(message.GetStatus());
        DWORD got = 0;
        const BOOL whole = ReceiveExactly(channel, text.data(), static_cast<DWORD>(text.size()), &got);
        Check(got <= text.size() && (whole ? got == text.size() : got < text.size()));
        if (whole) {
            suffix = SuffixText(text.data(), got);
            Check(suffix.size() <= got && suffix.find('\0') == std::string::npos);
        }
    }

    for (const std::string& piece : pieces) {
        CheckDatagram(kMulticastPrefix, suffix, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
        CheckDatagram(kUnicastPrefix, suffix, reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    }
    return 0;
}
