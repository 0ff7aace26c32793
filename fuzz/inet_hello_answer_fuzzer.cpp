// Takes arbitrary bytes as a directory's answer to the network transport's hello, cut into segments of
// the sizes the first byte picks, and reads it as the connection does: it is an answer exactly when the
// segments that came add up to 28 bytes (a longer or cut answer, or the end of the connection, is none),
// and the header then holds those bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "appconn/inet/inet_connection_header.h"
#include "net/channels/scripted_channel.h"
#include "platform/kernel/clock.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const uint8_t pattern = data[0];
    net_testing::ScriptedChannel channel;
    std::string arrived;
    bool exactPrefix = false;  // some segments that came in order add up to the 28 bytes
    for (size_t at = 1, i = 0; at < size; ++i) {
        const size_t length = std::min<size_t>(1 + ((pattern >> (2 * (i % 4))) & 3) * 9, size - at);
        channel.chunks.emplace_back(reinterpret_cast<const char*>(data + at), length);
        if (arrived.size() < TINetConnectionHeader::kSize) {
            arrived.append(reinterpret_cast<const char*>(data + at), length);
            exactPrefix = arrived.size() == TINetConnectionHeader::kSize;
        }
        at += length;
    }

    TINetConnectionHeader header;
    TINetHeaderChannel hello(&channel);
    const bool answered = hello.Receive(header, vexa::kernel::DeadlineAfter(10000));
    Check(answered == exactPrefix);
    if (!answered) return 0;
    Check(std::memcmp(header.GetData(), arrived.data(), TINetConnectionHeader::kSize) == 0);
    // Its fields are where the hello puts them: rebuilt from them, the header gives the same bytes but
    // the version (always written) and the padding (never read).
    TINetConnectionHeader rebuilt(header.GetCode());
    rebuilt.SetGuid(header.GetGuid());
    rebuilt.SetValue(header.GetValue());
    Check(std::memcmp(rebuilt.GetData(), header.GetData(), 4) == 0);
    Check(std::memcmp(rebuilt.GetData() + 8, header.GetData() + 8, 18) == 0);
    DWORD version = 0;
    for (int i = 3; i >= 0; --i) version = version << 8 | static_cast<uint8_t>(arrived[4 + i]);
    Check(header.GetVersion() == version);
    return 0;
}
