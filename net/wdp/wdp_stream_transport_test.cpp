/*
 * Tests TWDPTransport::Create's choice of transport and the behaviour of both stream transports. A
 * parameterized fixture runs the shared cases once per system family, against a real connected
 * channel and its peer socket. ScriptedStream replays fixed sequences of receives, time-outs and a
 * final close, so the sync reader's handling of stalls can be checked deterministically. The last
 * cases check how the sync reader sizes, reuses and gives back its payload buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "net/framing/frame_limit.h"
#include "net/framing/framing_test_support.h"
#include "net/framing/mo_frame_reader.h"
#include "net/wdp/wdp_layer.h"
#include "net/wdp/wdp_stream_channel_async.h"
#include "net/wdp/wdp_stream_channel_sync.h"

namespace {

using namespace std::chrono_literals;
using net_testing::ChannelAndPeer;
using net_testing::Family;
using net_testing::Framed;
using net_testing::ReceiveExactly;
using net_testing::RecordingTransportReceiver;
using net_testing::SendAll;
using net_testing::TracesStartingWith;
using winsock::testing::kLoopback;

TEST(WDPTransport, CreateChoosesByTypeAndSystem) {
    struct Case {
        const char* why;
        DWORD platform, major, type;
        const char* made;
    };
    // Type 1 gives the datagram layer whatever the system. Type 0 gives the async transport on NT
    // 4 and 5, and the sync one on other NT versions and on 9x. An unknown type gives nothing.
    const Case cases[] = {
        {"datagrams", VER_PLATFORM_WIN32_NT, 5, 1, "layer"},
        {"NT 4", VER_PLATFORM_WIN32_NT, 4, 0, "async"},
        {"NT 5", VER_PLATFORM_WIN32_NT, 5, 0, "async"},
        {"NT 6", VER_PLATFORM_WIN32_NT, 6, 0, "sync"},
        {"NT 3", VER_PLATFORM_WIN32_NT, 3, 0, "sync"},
        {"9x", VER_PLATFORM_WIN32_WINDOWS, 4, 0, "sync"},
        {"unknown type", VER_PLATFORM_WIN32_NT, 5, 7, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        test_os::FakeOsVersion version(c.platform, c.major, 0);
        auto transport = TWDPTransport::Create(c.type, 2048);
        const char* made = dynamic_cast<WDPLayer*>(transport.get())                 ? "layer"
                           : dynamic_cast<TWDPStreamChannelAsync*>(transport.get()) ? "async"
                           : dynamic_cast<TWDPStreamChannelSync*>(transport.get())  ? "sync"
                                                                                    : "none";
        EXPECT_STREQ(c.made, made);
    }
    // When the version query fails, a stream request falls back to the sync transport.
    test_os::FakeOsVersion failing(VER_PLATFORM_WIN32_NT, 5, 1, test_os::VersionAnswer::Fail);
    EXPECT_NE(nullptr, dynamic_cast<TWDPStreamChannelSync*>(TWDPTransport::Create(0, 0).get()));

    // Destroy of an empty pointer is FALSE; of a real transport it is TRUE and leaves the pointer
    // null.
    std::unique_ptr<TWDPTransport> none;
    EXPECT_FALSE(TWDPTransport::Destroy(none));
    auto some = TWDPTransport::Create(0, 0);
    EXPECT_TRUE(TWDPTransport::Destroy(some));
    EXPECT_EQ(nullptr, some);
}

// The stream transport of each system family over a connected channel and its plain peer socket.
struct StreamTransport : ::testing::TestWithParam<Family> {
    winsock::testing::WinsockSession session;
    // Declared before transport, so the faked system is already in place when Create runs in the
    // member initializer below.
    test_os::FakeOsVersion version{GetParam().platform, GetParam().major, 0};
    ChannelAndPeer link;
    RecordingTransportReceiver receiver;
    std::unique_ptr<TWDPTransport> transport = TWDPTransport::Create(TWDPTransport::kStreamType, 0);

    void Open() {
        EXPECT_TRUE(transport->Attach(link.channel.get()));
        EXPECT_TRUE(transport->Open(&receiver));
    }
    bool Send(const std::string& data) {
        return transport->Send(reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0,
                               0);
    }
};

TEST_P(StreamTransport, MessagesGoBothWaysWithThePeer) {
    Open();
    // Three frames in one write. The empty one must still arrive as a message, and the 100000-byte
    // one makes the buffer grow.
    ASSERT_TRUE(SendAll(link.peer, Framed("hello") + Framed("") + Framed(std::string(100000, 'h'))));
    ASSERT_TRUE(receiver.WaitForMessages(3));
    const auto messages = receiver.Messages();
    EXPECT_EQ("hello", messages[0].data);
    EXPECT_EQ("", messages[1].data);
    EXPECT_EQ(std::string(100000, 'h'), messages[2].data);
    EXPECT_EQ(kLoopback, messages[0].address);
    EXPECT_EQ(link.channel->GetPeerPort(), messages[0].port);

    EXPECT_TRUE(Send("answer"));
    // 14 is the framed length of "answer": six payload bytes plus the header.
    EXPECT_EQ(Framed("answer"), ReceiveExactly(link.peer, 14));
    EXPECT_TRUE(transport->Close());
    // Closing the transport closes the attached channel itself.
    EXPECT_FALSE(link.channel->IsOpen());    // Close ends the connection
    EXPECT_TRUE(receiver.Closed().empty());  // and is nothing to report
    EXPECT_TRUE(transport->Release());
}

TEST_P(StreamTransport, GarbageIsReportedOnceAndTheNextMessageArrives) {
    TraceCapture capture;
    Open();
    // Nine bytes that are no frame come before a valid one. The reader hunts for the next magic
    // and traces the garbage once.
    ASSERT_TRUE(SendAll(link.peer, "123456789" + Framed("valid")));
    ASSERT_TRUE(receiver.WaitForMessages(1));
    EXPECT_EQ("valid", receiver.Messages()[0].data);
    // Destroying the transport first stops its reader, so every trace is in before they are
    // compared.
    transport.reset();
    const std::u16string expected =
        GetParam().asynchronous ? u"TAsyncMOChannel::OnChannelRx: Invalid Header Received\n"
                                : u"TWDPStreamChannelSync::Run_ReadChannel: Invalid MO Header received\n";
    EXPECT_EQ(expected,
              TracesStartingWith(u"TAsyncMOChannel") + TracesStartingWith(u"TWDPStreamChannelSync"));
}

TEST_P(StreamTransport, ThePeersCloseIsReportedOnce) {
    Open();
    winsock::closesocket(link.peer);
    link.peer = INVALID_SOCKET;
    ASSERT_TRUE(receiver.WaitForClosed());
    // Gives a second report time to appear; exactly one close with cause 0 is expected.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(std::vector<DWORD>{0}, receiver.Closed());
    EXPECT_FALSE(Send("late"));
}

TEST_P(StreamTransport, AResetIsReportedWithItsError) {
    Open();
    ASSERT_TRUE(net_testing::CloseWithReset(link.peer));
    ASSERT_TRUE(receiver.WaitForClosed());
    EXPECT_EQ(std::vector<DWORD>{WSAECONNRESET}, receiver.Closed());
}

TEST_P(StreamTransport, AFrameAboveTheMaximumClosesTheConnection) {
    // Set after the transport was created; the limit applies because it is read when the reader
    // starts.
    net_testing::FakeMaxFrameLength maximum(1000);
    Open();
    // Only a header announcing 1001 bytes is sent, one above the limit, with no payload behind it.
    const TMOHeader header = TMOHeader::For(1001);
    ASSERT_TRUE(SendAll(link.peer, std::string(header.bytes.begin(), header.bytes.end())));
    ASSERT_TRUE(receiver.WaitForClosed());
    // An empty read means this side closed the connection.
    EXPECT_EQ("", ReceiveExactly(link.peer, 1));
    EXPECT_TRUE(receiver.Messages().empty());
    EXPECT_EQ(std::vector<DWORD>{WSAECONNABORTED}, receiver.Closed()) << "this side ended it";
}

TEST_P(StreamTransport, AFailedSendIsReportedToTheReceiverToo) {
    Open();
    // The peer reads nothing, so sends stall once the buffers are full and time out part-way.
    ASSERT_TRUE(link.channel->SetSendBufferSize(8192));
    ASSERT_TRUE(link.channel->SetSendTimeout(100));
    const int small = 4096;
    winsock::setsockopt(link.peer, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small),
                        sizeof(small));
    const std::string chunk(60000, 'f');
    int sends = 0;
    while (sends < 2000 && Send(chunk)) ++sends;
    ASSERT_LT(sends, 2000);
    EXPECT_TRUE(receiver.WaitForAborts());
    EXPECT_EQ(std::vector<DWORD>{WSAETIMEDOUT}, receiver.Aborts()) << "the send bound was reached";
}

TEST_P(StreamTransport, OpenWithoutAChannelFails) {
    // Without Attach, Open fails. Send then fails without reaching OnTransportAbort, since no
    // abort was recorded.
    EXPECT_FALSE(transport->Open(&receiver));
    EXPECT_FALSE(Send("nothing"));
    EXPECT_TRUE(receiver.Aborts().empty());
}

INSTANTIATE_TEST_SUITE_P(Families, StreamTransport, ::testing::ValuesIn(net_testing::kFamilies),
                         net_testing::FamilyName);

// A stream whose receives follow a script: each step hands out its bytes (over as many receives as asked),
// or, when empty, is one receive that times out. After the last step the peer has closed the connection.
class ScriptedStream final : public TChannel {
public:
    // Steps are copied into a deque so the front can be popped and shortened as it is handed out.
    explicit ScriptedStream(std::vector<std::string> steps) : m_steps(steps.begin(), steps.end()) {}

    // Open always fails; the stream starts open and is used as it is.
    BOOL Open(DWORD, DWORD, DWORD, DWORD, BYTE) override { return FALSE; }
    BOOL Close() override {
        m_bOpen = false;
        return TRUE;
    }
    BOOL IsOpen() override { return m_bOpen; }
    BOOL Receive(BYTE* buffer, DWORD length, DWORD* received) override {
        std::lock_guard<std::mutex> lock(m_lock);
        *received = 0;
        // After Close, every receive fails with NetFailure, which the reader treats as a broken
        // connection.
        if (!m_bOpen) {
            m_error = NetFailure;
            return FALSE;
        }
        // With the script used up, a successful zero-byte receive is returned, which the reader
        // takes as the peer's close.
        if (m_steps.empty()) {
            m_bOpen = false;  // as a stream channel does at the peer's close
            return TRUE;
        }
        std::string& step = m_steps.front();
        if (step.empty()) {
            m_steps.pop_front();
            m_error = NetTimedOut;
            return FALSE;
        }
        // A step longer than the request is handed out over several receives; for example, a
        // 20-byte step read 8 bytes at a time takes three receives.
        const DWORD count = std::min<DWORD>(length, static_cast<DWORD>(step.size()));
        std::copy_n(step.data(), count, buffer);
        step.erase(0, count);
        if (step.empty()) m_steps.pop_front();
        *received = count;
        return TRUE;
    }
    BOOL Send(const BYTE*, DWORD, DWORD*) override { return FALSE; }
    BOOL SetReceiveTimeout(DWORD) override { return TRUE; }
    BOOL SetReceiveBufferSize(DWORD) override { return TRUE; }
    BOOL SetSendTimeout(DWORD) override { return TRUE; }
    BOOL SetSendBufferSize(DWORD) override { return TRUE; }
    TNetErrorCode GetLastError() override {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_error;
    }

private:
    std::mutex m_lock;
    std::deque<std::string> m_steps;
    std::atomic<bool> m_bOpen{true};
    TNetErrorCode m_error = NetSuccess;
};

// A peer that falls silent for receive time-outs anywhere in a message: the reader waits them out and reads
// on from where it stood. The payload carries a frame of its own, which must never come out as a message.
TEST(WDPStreamChannelSync, ReceiveTimeOutsAnywhereInAMessageAreWaitedOut) {
    // The payload is itself a frame. It must come out whole as one message, never as "inner".
    const std::string payload = Framed("inner");
    const std::string message = Framed(payload);
    const std::string head = message.substr(0, TMOHeader::kSize);
    struct Case {
        const char* name;
        std::vector<std::string> steps;
    };
    // Each case puts two time-outs at a different point of the same message, then a second frame,
    // then the close.
    const Case cases[] = {
        {"the payload two time-outs after its header", {head, "", "", payload, Framed("after")}},
        {"inside the payload", {message.substr(0, 11), "", "", message.substr(11), Framed("after")}},
        {"inside the header", {message.substr(0, 3), "", "", message.substr(3), Framed("after")}},
        {"before a header", {"", "", message, "", Framed("after")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedStream stream(c.steps);
        RecordingTransportReceiver receiver;
        TWDPStreamChannelSync transport;
        ASSERT_TRUE(transport.Attach(&stream));
        ASSERT_TRUE(transport.Open(&receiver));
        // The script ends with the peer's close, so the close report marks the end of delivery.
        ASSERT_TRUE(receiver.WaitForClosed());  // the script ends with the peer's close
        std::vector<std::string> messages;
        for (const auto& m : receiver.Messages()) messages.push_back(m.data);
        EXPECT_EQ((std::vector<std::string>{payload, "after"}), messages);
        // The end comes from the script's close; the time-outs added no report.
        EXPECT_EQ(std::vector<DWORD>{0}, receiver.Closed());
        EXPECT_TRUE(transport.Close());
    }
}

TEST(WDPStreamChannelSync, AHeaderTakesNoMoreMemoryThanTheBytesThatCameAndALargeBufferIsGivenBack) {
    winsock::testing::WinsockSession session;
    ChannelAndPeer link;
    RecordingTransportReceiver receiver;
    TWDPStreamChannelSync transport;
    ASSERT_TRUE(transport.Attach(link.channel.get()));
    ASSERT_TRUE(transport.Open(&receiver));

    // Large enough that its buffer is given back after delivery, which is why the capacity then
    // reaches 0.
    const std::string large(2 * 1024 * 1024, 'L');
    ASSERT_TRUE(SendAll(link.peer, Framed(large)));
    ASSERT_TRUE(receiver.WaitForMessages(1));
    EXPECT_TRUE(receiver.Messages()[0].data == large);
    EXPECT_TRUE(net_testing::Eventually([&] { return transport.GetPayloadBufferSize() == 0; }));

    // The header announces the maximum length but only a few bytes follow. The buffer must stay
    // within kFirstRoom rather than jump to the announced size.
    const TMOHeader header = TMOHeader::For(kDefaultMaxFrameLength);
    ASSERT_TRUE(SendAll(link.peer, std::string(header.bytes.begin(), header.bytes.end()) + "a few bytes"));
    ASSERT_TRUE(net_testing::Eventually([&] { return transport.GetPayloadBufferSize() > 0; }));
    EXPECT_LE(transport.GetPayloadBufferSize(), TMOFrameReader::kFirstRoom);
    EXPECT_TRUE(transport.Close());
}

TEST(WDPStreamChannelSync, ThePayloadBufferGrowsToTheLongestMessageAndIsReused) {
    winsock::testing::WinsockSession session;
    test_os::FakeOsVersion version(VER_PLATFORM_WIN32_NT, 6, 0);
    ChannelAndPeer link;
    RecordingTransportReceiver receiver;
    TWDPStreamChannelSync transport;
    ASSERT_TRUE(transport.Attach(link.channel.get()));
    ASSERT_TRUE(transport.Open(&receiver));
    ASSERT_TRUE(SendAll(link.peer, Framed(std::string(100000, 'a'))));
    ASSERT_TRUE(receiver.WaitForMessages(1));
    // Exact growth makes the capacity exactly the longest message so far: 100000.
    EXPECT_EQ(100000u, transport.GetPayloadBufferSize());
    ASSERT_TRUE(SendAll(link.peer, Framed("ten bytes!")));
    ASSERT_TRUE(receiver.WaitForMessages(2));
    EXPECT_EQ("ten bytes!", receiver.Messages()[1].data);
    // The ten-byte message reuses the 100000-byte buffer; the buffer does not shrink.
    EXPECT_EQ(100000u, transport.GetPayloadBufferSize());
    EXPECT_TRUE(transport.Close());
    EXPECT_TRUE(transport.Release());
    // With the reader joined by Close, Release frees the buffer.
    EXPECT_EQ(0u, transport.GetPayloadBufferSize());
}

}  // namespace
