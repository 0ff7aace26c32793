/*
 * Plays the far side of the connection test on one control stream. Run picks the test port, sets
 * the control channel's time-out and drives a Session through Go. Go answers each of the client's
 * steps in the client's order and returns at the first failed or unexpected exchange. The Session
 * refers to the options and the control channel only for the length of one Run, and it records in
 * outcome what each datagram test and the end message showed. Option flags make it misbehave at
 * chosen points.
 */
#include "net/tester/connection_tester_peer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/winsock_startup.h"
#include "net/tester/connection_test_message.h"
#include "net/tester/test_datagram_sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSplitPause = std::chrono::milliseconds(30);

// Closes the socket when it goes out of scope.
class ScopedSocket {
public:
    explicit ScopedSocket(SOCKET s = INVALID_SOCKET) : m_hSocket(s) {}
    ~ScopedSocket() {
        // INVALID_SOCKET is the default and the value used when no listener is wanted; it is never
        // closed.
        if (m_hSocket != INVALID_SOCKET) winsock::closesocket(m_hSocket);
    }
    ScopedSocket(const ScopedSocket&) = delete;
    ScopedSocket& operator=(const ScopedSocket&) = delete;
    SOCKET Get() const { return m_hSocket; }

private:
    SOCKET m_hSocket;
};

}  // namespace

// A Session lives only for one Run; options and control refer to the peer's options and the
// caller's channel.
struct TConnectionTesterPeer::Session {
    const TConnectionTesterPeerOptions& options;
    TChannel& control;
    WORD port;
    TConnectionTesterPeerOutcome outcome;

    void Go() {
        if (Silent(TTesterPeerStep::Parameters)) return;
        // The announced length is capped at 0xFFFF, the most the 16-bit status can hold.
        // announceNoSuffix announces 0, which the client rejects as parameters without a suffix.
        const WORD length =
            options.announceNoSuffix ? 0 : static_cast<WORD>(std::min<size_t>(options.suffix.size(), 0xFFFF));
        TConnectionTestMessage parameters(kTestParameters, length);
        parameters.SetValue1(options.groupAddress);
        parameters.SetValue2(port);
        // Example: the 5-byte "-vexa" with suffixShortBy 2 sends 3 bytes; with 5 or more, it sends
        // none. The session then goes on as if the whole suffix had gone out.
        const DWORD sent = length - std::min<DWORD>(options.suffixShortBy, length);
        if (!Send(parameters) ||
            (sent > 0 && !SendRaw(reinterpret_cast<const BYTE*>(options.suffix.data()), sent))) {
            return;
        }
        if (Silent(TTesterPeerStep::RoundTrip)) return;
        // The round-trip reply goes out only after the client's own round-trip message has
        // arrived.
        if (!Expect(kTestRoundTrip) || !Send(TConnectionTestMessage(kTestRoundTrip, 0))) return;

        if (Silent(TTesterPeerStep::Multicast)) return;
        if (!Expect(kTestMulticastStart) ||
            !ClientReceives(kTestMulticastReady, kTestMulticastVerdict, true, outcome.clientHeardMulticast) ||
            !ClientSends(kTestMulticastReady, kTestMulticastVerdict, true, outcome.heardClientMulticast)) {
            return;
        }
        if (Silent(TTesterPeerStep::Unicast)) return;
        if (!Expect(kTestUnicastStart) ||
            !ClientReceives(kTestUnicastReady, kTestUnicastVerdict, false, outcome.clientHeardUnicast) ||
            !ClientSends(kTestUnicastReady, kTestUnicastVerdict, false, outcome.heardClientUnicast)) {
            return;
        }
        if (Silent(TTesterPeerStep::End)) return;
        // completed is set only when every earlier exchange succeeded and the end message came.
        // The datagram verdicts stay recorded even when a later step stops the session.
        outcome.completed = Expect(kTestEnd);
    }

    bool Silent(TTesterPeerStep step) {
        // An unset option never equals a step, so a peer not told to fall silent carries on.
        if (options.fallSilentAt != step) return false;
        // Answers nothing: reads (and drops) what comes until the connection ends or goes quiet.
        BYTE sink[256];
        DWORD got = 0;
        // The loop ends on a failed read or a read of 0 bytes, which covers a closed connection
        // and the control time-out set in Run.
        while (control.Receive(sink, sizeof(sink), &got) && got > 0) {
        }
        return true;
    }

    bool SendRaw(const BYTE* data, DWORD count) {
        DWORD sent = 0;
        // A partial send counts as a failure.
        return control.Send(data, count, &sent) && sent == count;
    }

    bool Send(const TConnectionTestMessage& message) {
        // kFirst is half of kSize, and the second send carries all the remaining bytes, so an odd
        // size loses nothing.
        if (!options.splitMessages) return SendRaw(message.GetData(), TConnectionTestMessage::kSize);
        constexpr DWORD kFirst = TConnectionTestMessage::kSize / 2;
        if (!SendRaw(message.GetData(), kFirst)) return false;
        std::this_thread::sleep_for(kSplitPause);
        return SendRaw(message.GetData() + kFirst, TConnectionTestMessage::kSize - kFirst);
    }

    bool Receive(TConnectionTestMessage& message) {
        BYTE bytes[TConnectionTestMessage::kSize];
        DWORD received = 0;
        // A message that cannot be read whole, or that fails IsValid, counts as a failed read and
        // stops the session.
        if (!ReceiveExactly(control, bytes, sizeof(bytes), &received)) return false;
        message = TConnectionTestMessage::FromBytes(bytes);
        return message.IsValid();
    }

    bool Expect(WORD type) {
        TConnectionTestMessage message;
        return Receive(message) && message.GetType() == type;
    }

    bool AwaitDatagram(SOCKET s, bool multicast) const {
        const std::string_view prefix = multicast ? kMulticastPrefix : kUnicastPrefix;
        const auto deadline = Clock::now() + std::chrono::milliseconds(options.datagramWaitMs);
        for (;;) {
            // Rounding the remaining time up keeps a fraction of a millisecond from becoming a
            // time-out of 0, which for SO_RCVTIMEO means no time-out. The option is renewed on
            // every turn, so foreign datagrams never extend the wait.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            const DWORD timeout = static_cast<DWORD>(left);
            (void)winsock::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                                      sizeof(timeout));
            BYTE datagram[kTestDatagramCapacity];
            const int got = winsock::recv(s, reinterpret_cast<char*>(datagram), sizeof(datagram), 0);
            // A receive time-out comes back as SOCKET_ERROR and ends the wait with false.
            if (got == SOCKET_ERROR) return false;
            if (IsTestDatagram(prefix, options.suffix, datagram, static_cast<DWORD>(got))) return true;
        }
    }

    // The client's receive test: its ready message, one datagram, its verdict (alone when it could not
    // listen).
    bool ClientReceives(WORD ready, WORD verdict, bool multicast, bool& heard) {
        TConnectionTestMessage message;
        if (!Receive(message)) return false;
        // When the first message is not the ready one, it is judged directly as the verdict, which
        // is what the client sends when it could not listen.
        if (message.GetType() == ready) {
            if (!options.sendNoDatagrams)
                test_datagram_sockets::SendDatagram(options, multicast, control.GetPeerAddress(), port);
            if (!Receive(message)) return false;
        }
        if (message.GetType() != verdict) return false;
        heard = message.GetValue1() != 0;
        return true;
    }

    // The client's send test: listening, the peer's ready message, the verdict on what came.
    bool ClientSends(WORD ready, WORD verdict, bool multicast, bool& heard) {
        // The listener is set up before the ready message goes out, so a datagram the client sends
        // on hearing that message finds the port open.
        ScopedSocket listener(options.sendNoDatagrams ? INVALID_SOCKET
                                                      : test_datagram_sockets::Listen(options, multicast, port));
        if (!Send(TConnectionTestMessage(ready, 0))) return false;
        // Without a listener, the verdict is 0 at once, with no wait of datagramWaitMs.
        heard = listener.Get() != INVALID_SOCKET && AwaitDatagram(listener.Get(), multicast);
        TConnectionTestMessage answer(verdict, 0);
        answer.SetValue1(heard ? 1 : 0);
        return Send(answer);
    }
};

TConnectionTesterPeer::TConnectionTesterPeer(TConnectionTesterPeerOptions options)
    : m_Options(std::move(options)) {}

TConnectionTesterPeerOutcome TConnectionTesterPeer::Run(TChannel& control) {
    TWinsock reference;
    // Test port 0 picks a UDP port that is free now; the client learns the port from the
    // parameters message.
    const WORD port = m_Options.testPort != 0 ? m_Options.testPort : test_datagram_sockets::FreeUdpPort();
    if (m_Options.splitMessages) (void)control.SetNoDelay(1);  // each piece its own segment
    (void)control.SetReceiveTimeout(m_Options.controlTimeoutMs);
    // outcome starts all false and is filled in as Go proceeds.
    Session session{m_Options, control, port, {}};
    session.Go();
    return session.outcome;
}
