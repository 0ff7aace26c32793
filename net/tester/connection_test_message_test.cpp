/*
 * Pins the wire bytes of the control messages, the check's response to every byte, how test
 * datagrams are cut and matched, and how exact reads gather a segmented stream.
 */
#include "net/tester/connection_test_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/channels/scripted_channel.h"

namespace {

using Bytes = std::vector<BYTE>;

Bytes BytesOf(const TConnectionTestMessage& message) {
    return Bytes(message.GetData(), message.GetData() + TConnectionTestMessage::kSize);
}

// Status and values are set after construction; each setter rewrites the check, so the golden
// bytes show only the final one.
TEST(ConnectionTestMessage, GoldenMessages) {
    TConnectionTestMessage verdict(kTestMulticastVerdict, 0);
    verdict.SetValue1(1);
    TConnectionTestMessage parameters(kTestParameters, 0);
    parameters.SetStatus(9);
    parameters.SetValue1(0xE0000001);  // 224.0.0.1
    parameters.SetValue2(4660);
    struct Case {
        const char* what;
        TConnectionTestMessage message;
        Bytes bytes;
    };
    // The round trip XORs to 0x0003 and the end to 0x000A. The verdict's check is 0x08 ^ 0x01 =
    // 0x0009. For the parameters the low byte is 0x02 ^ 0x09 ^ 0xE0 ^ 0x01 ^ 0x12 ^ 0x34 = 0xCC.
    const Case cases[] = {
        {"round trip", TConnectionTestMessage(kTestRoundTrip, 0), {0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
        {"end", TConnectionTestMessage(kTestEnd, 0), {0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A}},
        {"verdict", verdict, {0, 8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 9}},
        // E0 is the one byte of 0x80 or more: sign-extended, it sets the high byte of the check.
        {"parameters", parameters, {0, 2, 0, 9, 0xE0, 0, 0, 1, 0, 0, 0x12, 0x34, 0xFF, 0xCC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.bytes, BytesOf(c.message));
        EXPECT_TRUE(c.message.IsValid());
    }
    EXPECT_EQ(2, parameters.GetType());
    EXPECT_EQ(9, parameters.GetStatus());
    EXPECT_EQ(0xE0000001u, parameters.GetValue1());
    EXPECT_EQ(4660u, parameters.GetValue2());
}

// Flipping bit 7 of a field byte flips its sign, which changes the check's high byte as well as
// its bit 7. In a check byte the flip breaks the match directly, so all 14 positions must fail.
TEST(ConnectionTestMessage, EveryChangedByteBreaksTheCheck) {
    TConnectionTestMessage parameters(kTestParameters, 9);
    parameters.SetValue1(0xEFFF4201);
    parameters.SetValue2(0x8000);
    BYTE bytes[TConnectionTestMessage::kSize];
    std::copy_n(parameters.GetData(), sizeof(bytes), bytes);
    EXPECT_TRUE(TConnectionTestMessage::FromBytes(bytes).IsValid());
    for (size_t i = 0; i < sizeof(bytes); ++i) {
        SCOPED_TRACE(i);
        BYTE changed[TConnectionTestMessage::kSize];
        std::copy_n(bytes, sizeof(bytes), changed);
        changed[i] ^= 0x80;
        EXPECT_FALSE(TConnectionTestMessage::FromBytes(changed).IsValid());
    }
}

TEST(ConnectionTestMessage, TestDatagramsAreCutAt127CharactersAndComparedOverTheBytesThatCame) {
    // "Multicast" plus "-x" is 11 characters, then the zero byte makes 12. The long one is 7 + 200
    // characters, cut to 127, plus the zero byte: 128.
    EXPECT_EQ(std::string("Multicast-x\0", 12), MakeTestDatagram(kMulticastPrefix, "-x"));
    const std::string longSuffix(200, 's');
    const std::string longDatagram = MakeTestDatagram(kUnicastPrefix, longSuffix);
    ASSERT_EQ(kTestDatagramCapacity, longDatagram.size());
    EXPECT_EQ('\0', longDatagram.back());

    struct Case {
        const char* what;
        std::string suffix;
        std::string datagram;
        bool expected;
    };
    const Case cases[] = {
        {"exact", "-x", "Unicast-x", true},
        {"with its zero byte", "-x", std::string("Unicast-x\0", 10), true},
        {"more after the text", "-x", "Unicast-x and more", true},
        {"short of the text", "-x", "Unicast-", false},
        {"another text", "-x", "Unicast-y", false},
        {"the other prefix", "-x", "Multicast-x", false},
        {"nothing", "-x", "", false},
        // The sender cut a long text at 127 characters; what came is compared as far as it came.
        {"a long suffix as sent", longSuffix, longDatagram, true},
        {"a long suffix cut short", longSuffix, longDatagram.substr(0, 100), false},
        // Bytes of 0x80 and above, as a peer whose suffix is not plain ASCII sends them.
        {"high bytes", "-\xE9t\xE9\xFF\x80", "Unicast-\xE9t\xE9\xFF\x80", true},
        {"high bytes, one changed", "-\xE9t\xE9\xFF\x80", "Unicast-\xE9t\xE9\xFF\x81", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes live on the heap at their exact size, so a read past them is caught.
        const Bytes data(c.datagram.begin(), c.datagram.end());
        // Empty data is passed as null, so the zero-count case also goes through the null guard.
        EXPECT_EQ(c.expected, IsTestDatagram(kUnicastPrefix, c.suffix, data.empty() ? nullptr : data.data(),
                                             static_cast<DWORD>(data.size())));
    }
}

TEST(ConnectionTestMessage, ExactReadsGatherEverySegmentAndStopAtTheEnd) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        BOOL ok;
        DWORD received;
    };
    // In the byte-by-byte case, after three bytes only the 11 still missing are asked for, so the
    // read ends at n. In the failing case the empty chunk stops the read with the 3 bytes before
    // it.
    const Case cases[] = {
        {"one piece", {"abcdefghijklmn"}, TRUE, 14},
        {"two halves", {"abcdefg", "hijklmn"}, TRUE, 14},
        {"byte by byte then a rest", {"a", "b", "c", "defghijklmnXYZ"}, TRUE, 14},
        {"the stream ends early", {"abcdefg"}, FALSE, 7},
        {"a receive fails", {"abc", "", "defghijklmn"}, FALSE, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        net_testing::ScriptedChannel channel;
        channel.chunks.assign(c.chunks.begin(), c.chunks.end());
        BYTE buffer[14] = {};
        // Starting at 99 shows that received is overwritten even when the read fails.
        DWORD received = 99;
        EXPECT_EQ(c.ok, ReceiveExactly(channel, buffer, sizeof(buffer), &received));
        EXPECT_EQ(c.received, received);
        // Only the bytes reported as received are compared, whatever the rest of the buffer holds.
        EXPECT_EQ(std::string("abcdefghijklmn").substr(0, c.received),
                  std::string(reinterpret_cast<char*>(buffer), c.received));
    }
}

}  // namespace
