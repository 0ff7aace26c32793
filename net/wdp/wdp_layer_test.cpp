#include "net/wdp/wdp_layer.h"

#include <gtest/gtest.h>

#include "net/framing/framing_test_support.h"

namespace {

using net_testing::RecordingTransportReceiver;
using winsock::testing::kLoopback;

// A plain UDP socket on loopback that sends datagrams to the layer.
struct Sender {
    SOCKET socket = winsock::socket(AF_INET, SOCK_DGRAM, 0);
    ~Sender() { winsock::closesocket(socket); }
    bool Send(DWORD port, const std::string& data) {
        const sockaddr_in to = winsock::testing::LoopbackAddress(static_cast<WORD>(port));
        return winsock::sendto(socket, data.data(), static_cast<int>(data.size()), 0,
                               winsock::testing::AsSockaddr(to), sizeof(to)) == static_cast<int>(data.size());
    }
};

struct WDPLayerTest : ::testing::Test {
    winsock::testing::WinsockSession session;
    RecordingTransportReceiver receiver;
    Sender sender;

    // Opens the layer's socket unbound, gives it its port with a first send, binds the receiver; the port.
    DWORD OpenAndListen(WDPLayer& layer) {
        EXPECT_TRUE(layer.OpenSocket(kLoopback, 0));
        EXPECT_TRUE(layer.Send(reinterpret_cast<const BYTE*>("x"), 1, kLoopback, 9));
        EXPECT_TRUE(layer.Open(&receiver));
        return layer.GetLocalPort();
    }
};

TEST_F(WDPLayerTest, UdpWinsockOpensUnboundOrBindsAndAFailedBindLeavesNothingOpen) {
    UdpWinsock unbound;
    EXPECT_TRUE(unbound.Open(0, 0));
    EXPECT_TRUE(unbound.IsOpen());

    // A port free a moment ago: the system picked it for a socket that is gone.
    DWORD port = 0;
    {
        Sender probe;
        sockaddr_in a = winsock::testing::LoopbackAddress(0);
        int length = sizeof(a);
        ASSERT_EQ(0, winsock::bind(probe.socket, winsock::testing::AsSockaddr(a), sizeof(a)));
        winsock::getsockname(probe.socket, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    UdpWinsock bound;
    ASSERT_TRUE(bound.Open(kLoopback, port));
    EXPECT_EQ(port, bound.GetLocalPort());
    const int before = winsock::testing::OpenDescriptorCount();
    UdpWinsock taken;
    EXPECT_FALSE(taken.Open(kLoopback, port));
    EXPECT_EQ(WSAEADDRINUSE, taken.GetLastError());
    EXPECT_FALSE(taken.IsOpen());
    EXPECT_EQ(before, winsock::testing::OpenDescriptorCount());
    EXPECT_TRUE(bound.Close());
    EXPECT_FALSE(bound.IsOpen());
}

TEST_F(WDPLayerTest, DatagramsReachTheReceiverWithTheirSender) {
    auto transport = TWDPTransport::Create(TWDPTransport::kDatagramType, 2048);
    auto& layer = static_cast<WDPLayer&>(*transport);
    EXPECT_FALSE(layer.Open(&receiver));  // no socket yet
    ASSERT_TRUE(layer.OpenSocket(kLoopback, 0));
    EXPECT_FALSE(layer.Attach(nullptr));
    // An unbound socket gets its port with its first send.
    EXPECT_TRUE(layer.Send(reinterpret_cast<const BYTE*>("hi"), 2, kLoopback, 9));
    const DWORD port = layer.GetLocalPort();
    ASSERT_NE(0u, port);
    EXPECT_TRUE(layer.Open(&receiver));
    ASSERT_TRUE(sender.Send(port, "datagram"));
    ASSERT_TRUE(receiver.WaitForMessages(1));
    const auto message = receiver.Messages()[0];
    EXPECT_EQ("datagram", message.data);
    EXPECT_EQ(kLoopback, message.address);
    sockaddr_in from{};
    int length = sizeof(from);
    winsock::getsockname(sender.socket, reinterpret_cast<sockaddr*>(&from), &length);
    EXPECT_EQ(ntohs(from.sin_port), message.port);
    EXPECT_TRUE(layer.Release());
    EXPECT_FALSE(layer.Send(reinterpret_cast<const BYTE*>("x"), 1, kLoopback, port));
}

TEST_F(WDPLayerTest, AnOversizeDatagramIsLostOnceAndTheBufferDoublesUpTo64KiB) {
    WDPLayer layer(0, 2048);
    const DWORD port = OpenAndListen(layer);
    EXPECT_EQ(2048u, layer.GetReceiveBufferSize());

    ASSERT_TRUE(sender.Send(port, std::string(3000, 'a')));  // lost
    ASSERT_TRUE(sender.Send(port, std::string(3000, 'b')));
    ASSERT_TRUE(receiver.WaitForMessages(1));
    EXPECT_EQ(std::string(3000, 'b'), receiver.Messages()[0].data);
    EXPECT_EQ(4096u, layer.GetReceiveBufferSize());

    // The largest datagram costs one loss per doubling up to the cap, and then fits. One at a time: the
    // socket's own buffer would drop several.
    const std::string largest(65507, 'L');
    std::vector<DWORD> sizes;
    while (receiver.Messages().size() < 2 && sizes.size() < 8) {
        const DWORD before = layer.GetReceiveBufferSize();
        ASSERT_TRUE(sender.Send(port, largest));
        ASSERT_TRUE(net_testing::Eventually(
            [&] { return layer.GetReceiveBufferSize() != before || receiver.Messages().size() == 2; }));
        sizes.push_back(layer.GetReceiveBufferSize());
    }
    EXPECT_EQ((std::vector<DWORD>{8192, 16384, 32768, 65536, 65536}), sizes);
    ASSERT_TRUE(sender.Send(port, "small"));
    ASSERT_TRUE(receiver.WaitForMessages(3));
    const auto messages = receiver.Messages();
    EXPECT_EQ(largest, messages[1].data);
    EXPECT_EQ("small", messages[2].data);
    EXPECT_EQ(WDPLayer::kMaxBufferSize, layer.GetReceiveBufferSize());
    EXPECT_TRUE(receiver.Closed().empty());  // a loss is no error of the transport
}

TEST_F(WDPLayerTest, AnEmptyDatagramIsNeitherAMessageNorAFailure) {
    WDPLayer layer(0, 2048);
    const DWORD port = OpenAndListen(layer);
    ASSERT_TRUE(sender.Send(port, std::string(3000, 'a')));  // leaves WSAEMSGSIZE as the thread's last error
    ASSERT_TRUE(sender.Send(port, ""));
    ASSERT_TRUE(sender.Send(port, "after"));
    ASSERT_TRUE(receiver.WaitForMessages(1));
    EXPECT_EQ("after", receiver.Messages()[0].data);
    EXPECT_TRUE(receiver.Closed().empty());
    EXPECT_EQ(4096u, layer.GetReceiveBufferSize());  // grown once, for the real loss only
}

// A closed layer keeps nothing for its next Open: what arrives while it is closed, or waits unread when
// it closes, is never delivered after it; it opens again on the same port, with the buffer it had.
TEST_F(WDPLayerTest, AClosedLayerDeliversNothingThatCameBeforeItsNextOpenAndKeepsItsPort) {
    WDPLayer layer(0, 2048);
    const DWORD port = OpenAndListen(layer);
    ASSERT_TRUE(sender.Send(port, std::string(3000, 'a')));  // lost: the buffer doubles
    ASSERT_TRUE(sender.Send(port, "first"));
    ASSERT_TRUE(receiver.WaitForMessages(1));
    for (int round = 0; round < 20; ++round) {
        EXPECT_TRUE(layer.Close());
        EXPECT_EQ(0u, layer.GetLocalPort()) << "no socket while closed";
        EXPECT_FALSE(layer.Send(reinterpret_cast<const BYTE*>("x"), 1, kLoopback, 9));
        (void)sender.Send(port, "while closed");  // nobody listens: dropped by the system
        ASSERT_TRUE(layer.Open(&receiver));
        ASSERT_EQ(port, layer.GetLocalPort());
        ASSERT_TRUE(sender.Send(port, "kept " + std::to_string(round)));
        ASSERT_TRUE(receiver.WaitForMessages(static_cast<size_t>(round) + 2));
    }
    const auto messages = receiver.Messages();
    ASSERT_EQ(21u, messages.size());
    for (size_t i = 1; i < messages.size(); ++i) EXPECT_EQ("kept " + std::to_string(i - 1), messages[i].data);
    EXPECT_EQ(4096u, layer.GetReceiveBufferSize());
    EXPECT_TRUE(receiver.Closed().empty());

    // Released, it stays closed: Open no longer opens it.
    EXPECT_TRUE(layer.Close());
    EXPECT_TRUE(layer.Release());
    EXPECT_FALSE(layer.Open(&receiver));
}

// A receiver that closes the layer from inside a delivery: the reader ends by itself, and the next Open
// joins it before it starts another.
TEST_F(WDPLayerTest, ACloseFromInsideADeliveryEndsTheReaderAndTheLayerOpensAgain) {
    struct Closing final : TWDPReceiver {
        WDPLayer* layer = nullptr;
        RecordingTransportReceiver& record;
        explicit Closing(RecordingTransportReceiver& r) : record(r) {}
        void OnMessage(const BYTE* data, DWORD length, DWORD address, DWORD port) override {
            (void)layer->Close();  // recorded after it: the case goes on once the layer is closed
            record.OnMessage(data, length, address, port);
        }
        void OnTransportClosed(DWORD code) override { record.OnTransportClosed(code); }
        void OnTransportAbort(DWORD code) override { record.OnTransportAbort(code); }
    } closing(receiver);
    WDPLayer layer(0, 2048);
    closing.layer = &layer;
    const DWORD port = OpenAndListen(layer);
    ASSERT_TRUE(layer.Open(&closing));
    ASSERT_TRUE(sender.Send(port, "one"));
    ASSERT_TRUE(receiver.WaitForMessages(1));
    ASSERT_TRUE(layer.Open(&closing));
    EXPECT_EQ(port, layer.GetLocalPort());
    ASSERT_TRUE(sender.Send(port, "two"));
    ASSERT_TRUE(receiver.WaitForMessages(2));
    EXPECT_EQ("two", receiver.Messages()[1].data);
    EXPECT_TRUE(receiver.Closed().empty());
}

TEST_F(WDPLayerTest, ASocketOfAnotherKindMakesEveryOperationFail) {
    WDPLayer layer(1, 2048);
    EXPECT_FALSE(layer.OpenSocket(kLoopback, 0));
    EXPECT_FALSE(layer.Open(&receiver));
    EXPECT_FALSE(layer.Send(reinterpret_cast<const BYTE*>("x"), 1, kLoopback, 9));
    EXPECT_TRUE(layer.Release());
}

}  // namespace
