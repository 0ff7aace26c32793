// Takes arbitrary bytes as what a client sends the directory stand-in in its connection test, cut into
// receives of the sizes the first byte picks, and feeds them to the stand-in's side of the test as a session
// does (no datagram sent or heard, so no socket is opened). A receive never takes more than the control
// message being read lacks; the stand-in answers only with whole, valid control messages of the protocol's
// types, the parameters' suffix right behind its message, and it completes only after answering every step.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/directory_test_answers.h"
#include "net/channels/scripted_channel.h"
#include "net/tester/connection_test_message.h"
#include "tools/directory/directory_connection_test.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const uint8_t pattern = data[0];
    net_testing::ScriptedChannel control;
    TConnectionTesterPeerOptions options;
    options.testPort = 40000;  // given: no socket to find a free one
    options.sendNoDatagrams = true;
    options.announceNoSuffix = (pattern & 0x80) != 0;
    options.suffixShortBy = (pattern & 0x40) != 0 ? 2 : 0;
    TDirectoryConnectionTest test(control, options);
    Check(test.Begin());

    TDirectoryConnectionTest::Event event = TDirectoryConnectionTest::Event::kNeedMore;
    for (size_t at = 1, i = 0; at < size && event == TDirectoryConnectionTest::Event::kNeedMore; ++i) {
        const DWORD room = test.NextLength();
        Check(room >= 1 && room <= TConnectionTestMessage::kSize);
        const size_t piece = 1 + ((pattern >> (2 * (i % 4))) & 3) * 7;
        const DWORD count = static_cast<DWORD>(std::min<size_t>({piece, room, size - at}));
        std::memcpy(test.NextBuffer(), data + at, count);
        at += count;
        event = test.Consume(count);
        Check(event != TDirectoryConnectionTest::Event::kListen);  // nobody listens without datagrams
    }

    const size_t answers = fuzz_support::CheckDirectoryTestAnswers(control.sent, options);
    if (event == TDirectoryConnectionTest::Event::kCompleted) Check(answers == 5);
    return 0;
}
