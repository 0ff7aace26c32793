// Takes arbitrary bytes as what a connection-test client sends the peer on the control connection, cut into
// segments of the sizes the first byte picks, and runs the peer's side over them (sending and hearing no
// datagram, so no socket is opened). Whatever it reads, the peer answers only with whole, valid control
// messages of the protocol's types, the parameters' suffix right behind its message, and it completes only
// after answering every step.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/directory_test_answers.h"
#include "net/channels/scripted_channel.h"
#include "net/tester/connection_test_message.h"
#include "net/tester/connection_tester_peer.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t pattern = data[0];
    net_testing::ScriptedChannel channel;
    for (size_t at = 1, i = 0; at < size; ++i) {
        const size_t length = std::min<size_t>(1 + ((pattern >> (2 * (i % 4))) & 3) * 7, size - at);
        channel.chunks.emplace_back(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }

    TConnectionTesterPeerOptions options;
    options.testPort = 40000;  // given: no socket to find a free one
    options.sendNoDatagrams = true;
    options.announceNoSuffix = (pattern & 0x80) != 0;
    options.suffixShortBy = (pattern & 0x40) != 0 ? 2 : 0;
    const TConnectionTesterPeerOutcome outcome = TConnectionTesterPeer(options).Run(channel);
    Check(!outcome.heardClientMulticast && !outcome.heardClientUnicast);

    const size_t answers = fuzz_support::CheckDirectoryTestAnswers(channel.sent, options);
    if (outcome.completed) Check(answers == 5);
    return 0;
}
