// TDirectoryConnectionTest: the directory's side of the network connection test (the peer of
// net/tester/connection_tester_client.h, in the order TConnectionTesterPeer answers it), driven by the bytes
// the session receives, so that a client that goes silent in its test holds no thread.
//
// Contract:
// - Begin(): sends the parameters (the group, the test port, the suffix, cut short as the options say);
//   false when that send failed.
// - NextBuffer()/NextLength(): where the next receive writes and the most it may take (1 to 14): never more
//   than the control message being read still lacks, so no byte that follows the test is taken.
// - Consume(bytes), REQUIRES 1 <= bytes <= NextLength(): kNeedMore (receive again: a message is partial, or
//   it was answered: the round trip, the client's ready for a datagram of ours, its verdicts); kListen
//   (the client's send test: the directory listens and sent its ready; the caller watches TakeListener()
//   for a test datagram (DatagramMatcher()) for DatagramWaitMs() and then calls Listened); kCompleted (the
//   client's end message); kFailed (a message that is not the one expected, a bad check, a failed send).
// - TakeListener(): after kListen, the socket listening for the client's datagram, now the caller's (it
//   closes it). When no socket could listen, the verdict says 0 at once and kListen is not given.
// - Listened(heard): sends the verdict on the client's datagram; kNeedMore, or kFailed when it could not go.
// - The options used: group, test port, suffix, announceNoSuffix, suffixShortBy, interface address,
//   datagramWaitMs, sendNoDatagrams (no datagram sent, no socket listening: the verdicts say 0). One thread
//   at a time.
#pragma once

#include <functional>
#include <string>

#include "net/channels/channel.h"
#include "net/tester/connection_test_message.h"
#include "net/tester/connection_tester_peer.h"
#include "platform/winsock/socket_api.h"

class TDirectoryConnectionTest {
public:
    enum class Event { kNeedMore, kListen, kCompleted, kFailed };

    TDirectoryConnectionTest(TChannel& control, TConnectionTesterPeerOptions options);
    ~TDirectoryConnectionTest();
    TDirectoryConnectionTest(const TDirectoryConnectionTest&) = delete;
    TDirectoryConnectionTest& operator=(const TDirectoryConnectionTest&) = delete;

    [[nodiscard]] bool Begin();
    BYTE* NextBuffer() { return m_bytes + m_have; }
    DWORD NextLength() const { return TConnectionTestMessage::kSize - m_have; }
    [[nodiscard]] Event Consume(DWORD bytes);

    SOCKET TakeListener();
    DWORD DatagramWaitMs() const { return m_options.datagramWaitMs; }
    // Whether a datagram is the client's test datagram of the half under way; the function keeps its own
    // copies, so any thread may call it.
    std::function<bool(const BYTE*, DWORD)> DatagramMatcher() const;
    [[nodiscard]] Event Listened(bool heard);

private:
    enum class Step { kRoundTrip, kStart, kReadyOrVerdict, kVerdict, kListening, kEnd, kOver };

    Event OnMessage(const TConnectionTestMessage& message);
    // After the client's verdict on our datagram: the client's send test.
    Event StartClientSends();
    bool Send(const TConnectionTestMessage& message);
    void SendDatagram();
    SOCKET Listen() const;
    WORD ReadyType() const;
    WORD VerdictType() const;

    TChannel& m_control;
    const TConnectionTesterPeerOptions m_options;
    WORD m_port = 0;
    BYTE m_bytes[TConnectionTestMessage::kSize] = {};
    DWORD m_have = 0;
    Step m_step = Step::kRoundTrip;
    bool m_multicast = true;  // the half of the test under way
    SOCKET m_listener = INVALID_SOCKET;
};
