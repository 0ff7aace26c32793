// What the directory's side of a connection test may have sent, whatever the client sent it: the parameters
// with the announced suffix right behind them, then only whole, valid control messages of the protocol's
// types, and no verdict that heard a datagram (none is sent or heard in the fuzz targets). Aborts otherwise;
// answers how many control messages followed the parameters (at most 5: the round trip, then a ready message
// and a verdict for each of the two send tests).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/tester/connection_test_message.h"
#include "net/tester/connection_tester_peer.h"

namespace fuzz_support {

inline void CheckOrAbort(bool condition) {
    if (!condition) std::abort();
}

inline TConnectionTestMessage MessageAt(const std::string& sent, size_t at) {
    BYTE bytes[TConnectionTestMessage::kSize];
    std::memcpy(bytes, sent.data() + at, sizeof bytes);
    return TConnectionTestMessage::FromBytes(bytes);
}

inline size_t CheckDirectoryTestAnswers(const std::string& sent, const TConnectionTesterPeerOptions& options) {
    CheckOrAbort(sent.size() >= TConnectionTestMessage::kSize);
    const TConnectionTestMessage parameters = MessageAt(sent, 0);
    CheckOrAbort(parameters.IsValid() && parameters.GetType() == kTestParameters);
    const size_t announced = parameters.GetStatus();
    CheckOrAbort(announced == (options.announceNoSuffix ? 0 : options.suffix.size()));
    const size_t suffix = announced - std::min<size_t>(announced, options.suffixShortBy);
    CheckOrAbort(sent.size() >= TConnectionTestMessage::kSize + suffix);
    CheckOrAbort(sent.compare(TConnectionTestMessage::kSize, suffix, options.suffix, 0, suffix) == 0);

    size_t at = TConnectionTestMessage::kSize + suffix;
    CheckOrAbort((sent.size() - at) % TConnectionTestMessage::kSize == 0);
    size_t answers = 0;
    for (; at < sent.size(); at += TConnectionTestMessage::kSize, ++answers) {
        const TConnectionTestMessage message = MessageAt(sent, at);
        CheckOrAbort(message.IsValid() && message.GetStatus() == 0);
        const WORD type = message.GetType();
        CheckOrAbort(type == kTestRoundTrip || (type >= kTestMulticastReady && type <= kTestUnicastVerdict));
        if (type == kTestMulticastVerdict || type == kTestUnicastVerdict) CheckOrAbort(message.GetValue1() == 0);
    }
    CheckOrAbort(answers <= 5);
    return answers;
}

}  // namespace fuzz_support
