/*
 * Tests the hello header's wire bytes and field accessors, the address splitter's host and port
 * rules, and header reception over a scripted channel fed in chosen segments. The expected bytes
 * are written out literally, so any change in field order or byte order shows up as a mismatch.
 */
#include "appconn/inet/inet_connection_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appconn/inet/inet_address.h"
#include "net/channels/scripted_channel.h"
#include "platform/kernel/clock.h"

namespace {

using Bytes = std::vector<BYTE>;

// Every byte differs, so the expected bytes show where, and in which order, each GUID field lands.
constexpr GUID kApplication = {0x01020304, 0x0506, 0x0708, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};

Bytes BytesOf(const TINetConnectionHeader& header) {
    return Bytes(header.GetData(), header.GetData() + header.GetSize());
}

std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Splits the answer into one-byte segments, forcing reassembly across many receives.
std::vector<std::string> OneByteEach(const std::string& text) {
    std::vector<std::string> chunks;
    for (char byte : text) chunks.emplace_back(1, byte);
    return chunks;
}

TEST(INetConnectionHeader, TheHelloGoesOutAsTheGoldenBytes) {
    // Code 16 and then the version 0x0002014F, little-endian; the rest is zero because a new
    // header holds the null GUID and value 0.
    const Bytes request = {0x10, 0, 0, 0, 0x4F, 0x01, 0x02, 0x00, 0, 0, 0, 0, 0, 0,
                           0,    0, 0, 0, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0};
    EXPECT_EQ(request, BytesOf(TINetConnectionHeader(TINetConnectionHeader::kConnectionRequest)));

    TINetConnectionHeader identification(TINetConnectionHeader::kIdentification);
    identification.SetGuid(kApplication);
    identification.SetValue(255);
    // Data1 0x01020304 appears as 04 03 02 01 and Data2 and Data3 byte-swapped, while Data4 goes
    // as is. Then 255 appears as FF 00, followed by two zero padding bytes.
    const Bytes expected = {0x11, 0,    0,    0,    0x4F, 0x01, 0x02, 0x00, 0x04, 0x03,
                            0x02, 0x01, 0x06, 0x05, 0x08, 0x07, 0x09, 0x0A, 0x0B, 0x0C,
                            0x0D, 0x0E, 0x0F, 0x10, 0xFF, 0x00, 0,    0};
    EXPECT_EQ(expected, BytesOf(identification));
    EXPECT_EQ(kApplication, identification.GetGuid());
    EXPECT_EQ(255, identification.GetValue());
}

TEST(INetConnectionHeader, SetDataTakesTwentyEightBytesOrNothing) {
    Bytes answer(28, 0xEE);
    answer[0] = 0x20;
    answer[1] = answer[2] = answer[3] = 0;
    TINetConnectionHeader header;
    // 27 bytes are refused and leave the default code 0.
    EXPECT_FALSE(header.SetData(answer.data(), 27));
    EXPECT_EQ(0u, header.GetCode());
    ASSERT_TRUE(header.SetData(answer.data(), 28));
    EXPECT_EQ(TINetConnectionHeader::kAccepted, header.GetCode());
    EXPECT_EQ(0xEEEEEEEEu, header.GetVersion());  // only the code is examined
}

TEST(INetAddress, APortIsOptionalAndZeroMeansTheDefault) {
    struct Case {
        const char16_t* text;
        bool ok;
        const char16_t* host;
        DWORD port;
    };
    // The port defaults to 5001 when none or 0 is given; ports above 65535, negative ports and
    // texts with no host make the split fail.
    const Case cases[] = {
        {u"dir", true, u"dir", 5001},
        {u"dir:0", true, u"dir", 5001},
        {u"dir:7000", true, u"dir", 7000},
        {u"dir: 7000", true, u"dir", 7000},
        {u"dir 7000", true, u"dir", 7000},
        {u"  10.1.2.3 ::7000 extra", true, u"10.1.2.3", 7000},  // a run of delimiters counts as one
        {u"dir:x", true, u"dir", 5001},                         // no number reads as 0
        {u"dir:65535", true, u"dir", 65535},
        {u"dir:65536", false, u"", 0},  // no connection can use it
        {u"dir:-1", false, u"", 0},
        {u"", false, u"", 0},
        {u" : ", false, u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        TINetAddress address;
        ASSERT_EQ(c.ok, SplitINetAddress(c.text, address));
        // After a failed split the address's contents are not checked.
        if (!c.ok) continue;
        EXPECT_EQ(std::u16string(c.host), address.host);
        EXPECT_EQ(c.port, address.port);
    }
    TINetAddress address;
    // A null text fails just like an empty one.
    EXPECT_FALSE(SplitINetAddress(nullptr, address));
}

// The answer as the connection reads it: whole across segments, nothing more, nothing less.
TEST(INetHeaderChannel, TheAnswerIsTwentyEightBytesAcrossSegments) {
    // Only the code is non-zero, so a successful read must answer code 32.
    Bytes accepted(28, 0);
    accepted[0] = 0x20;
    const std::string whole = Text(accepted);
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        bool ok;
    };
    // More than 28 bytes before the 28th, or fewer before the script ends, must fail; splits at
    // any point must succeed.
    const Case cases[] = {
        {"one segment", {whole}, true},
        {"one byte at a time", OneByteEach(whole), true},
        {"20 then 8", {whole.substr(0, 20), whole.substr(20)}, true},
        {"32 bytes at once", {whole + "MORE"}, false},
        {"20 then 12", {whole.substr(0, 20), whole.substr(20) + "MORE"}, false},
        {"20 then closed", {whole.substr(0, 20)}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net_testing::ScriptedChannel channel;
        channel.chunks.assign(c.chunks.begin(), c.chunks.end());
        TINetHeaderChannel hello(&channel);
        TINetConnectionHeader header;
        EXPECT_EQ(c.ok, hello.Receive(header, vexa::kernel::DeadlineAfter(1000)));
        // A failed read leaves the header at its default code 0, since SetData is never reached.
        EXPECT_EQ(c.ok ? TINetConnectionHeader::kAccepted : 0u, header.GetCode());
    }
}

TEST(INetHeaderChannel, AClosedChannelNeitherSendsNorReceives) {
    net_testing::ScriptedChannel channel;
    channel.open = false;
    // Data is queued although the channel is closed, so the false answers show the open check
    // comes before any send or read.
    channel.chunks.emplace_back(28, '\0');
    TINetHeaderChannel hello(&channel);
    TINetConnectionHeader header;
    EXPECT_FALSE(hello.Send(TINetConnectionHeader(TINetConnectionHeader::kConnectionRequest)));
    EXPECT_FALSE(hello.Receive(header, vexa::kernel::DeadlineAfter(1000)));
    // Send stops before handing any bytes to the channel.
    EXPECT_TRUE(channel.sent.empty());
    // A null channel is refused without being dereferenced.
    EXPECT_FALSE(TINetHeaderChannel(nullptr).Receive(header, vexa::kernel::DeadlineAfter(1000)));
}

}  // namespace
