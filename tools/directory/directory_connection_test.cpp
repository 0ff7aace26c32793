/*
 * Runs the directory's half of the connection test as a state machine fed by received bytes, so no
 * thread waits on the client. Begin sends the parameters and the suffix. Consume collects bytes
 * into one fixed-size control message at a time and passes each valid message to OnMessage, which
 * moves m_step through the round trip, the start, the ready or verdict on our datagram, and the
 * client's send test. The multicast half runs first; Listened clears m_multicast, and the unicast
 * half follows through the same steps. Any failure that passes through Consume, and a verdict
 * Listened could not send, set kOver, which refuses everything after it.
 */
#include "tools/directory/directory_connection_test.h"

#include <algorithm>

#include "net/tester/test_datagram_sockets.h"

TDirectoryConnectionTest::TDirectoryConnectionTest(TChannel& control, TConnectionTesterPeerOptions options)
    : m_control(control), m_options(std::move(options)) {}

// The listener is closed here only when the caller never took it.
TDirectoryConnectionTest::~TDirectoryConnectionTest() {
    if (m_listener != INVALID_SOCKET) winsock::closesocket(m_listener);
}

bool TDirectoryConnectionTest::Begin() {
    // A test port of 0 in the options means a free UDP port is picked.
    m_port = m_options.testPort != 0 ? m_options.testPort : test_datagram_sockets::FreeUdpPort();
    // The announced suffix length is 0 with announceNoSuffix; otherwise it is the suffix size
    // clamped to what a WORD holds.
    const WORD length =
        m_options.announceNoSuffix ? 0 : static_cast<WORD>(std::min<size_t>(m_options.suffix.size(), 0xFFFF));
    TConnectionTestMessage parameters(kTestParameters, length);
    parameters.SetValue1(m_options.groupAddress);
    parameters.SetValue2(m_port);
    // The count actually sent is the announced length less suffixShortBy, never below 0. For
    // example, a 10-byte suffix short by 2 announces 10 and sends 8. Short by 20, it sends nothing
    // after the parameters.
    const DWORD sent = length - std::min<DWORD>(m_options.suffixShortBy, length);
    DWORD count = 0;
    return Send(parameters) &&
           (sent == 0 ||
            (m_control.Send(reinterpret_cast<const BYTE*>(m_options.suffix.data()), sent, &count) &&
             count == sent));
}

TDirectoryConnectionTest::Event TDirectoryConnectionTest::Consume(DWORD bytes) {
    // In kListening, no bytes are taken: the verdict on the client's datagram must first be sent
    // through Listened.
    if (m_step == Step::kOver || m_step == Step::kListening) return Event::kFailed;
    // Never counts past the message being read. Once the message is whole, m_have resets so the
    // next receive starts a new one.
    m_have += std::min(bytes, NextLength());
    if (m_have < TConnectionTestMessage::kSize) return Event::kNeedMore;
    m_have = 0;
    const TConnectionTestMessage message = TConnectionTestMessage::FromBytes(m_bytes);
    const Event event = message.IsValid() ? OnMessage(message) : Event::kFailed;
    if (event == Event::kFailed) m_step = Step::kOver;
    return event;
}

TDirectoryConnectionTest::Event TDirectoryConnectionTest::OnMessage(const TConnectionTestMessage& message) {
    const WORD type = message.GetType();
    switch (m_step) {
        case Step::kRoundTrip:
            if (type != kTestRoundTrip || !Send(TConnectionTestMessage(kTestRoundTrip, 0)))
                return Event::kFailed;
            m_step = Step::kStart;
            return Event::kNeedMore;
        case Step::kStart:
            // The start expected depends on the half under way: multicast first, then unicast.
            if (type != (m_multicast ? kTestMulticastStart : kTestUnicastStart)) return Event::kFailed;
            m_step = Step::kReadyOrVerdict;
            return Event::kNeedMore;
        case Step::kReadyOrVerdict:
            // A verdict in place of the ready: the client could not listen, and its receive test is over.
            if (type == ReadyType()) {
                SendDatagram();
                m_step = Step::kVerdict;
                return Event::kNeedMore;
            }
            [[fallthrough]];
        case Step::kVerdict:
            if (type != VerdictType()) return Event::kFailed;
            return StartClientSends();
        case Step::kEnd:
            if (type != kTestEnd) return Event::kFailed;
            m_step = Step::kOver;
            return Event::kCompleted;
        case Step::kListening:
        case Step::kOver:
            break;
    }
    return Event::kFailed;
}

TDirectoryConnectionTest::Event TDirectoryConnectionTest::StartClientSends() {
    // Listening before the ready goes, so that a datagram sent at once is heard.
    m_listener = Listen();
    if (!Send(TConnectionTestMessage(ReadyType(), 0))) return Event::kFailed;
    m_step = Step::kListening;
    // With no socket listening, the verdict of 0 is sent at once and kListen is never reported.
    if (m_listener == INVALID_SOCKET) return Listened(false);
    return Event::kListen;
}

SOCKET TDirectoryConnectionTest::TakeListener() {
    const SOCKET listener = m_listener;
    m_listener = INVALID_SOCKET;
    return listener;
}

std::function<bool(const BYTE*, DWORD)> TDirectoryConnectionTest::DatagramMatcher() const {
    return [prefix = std::string(m_multicast ? kMulticastPrefix : kUnicastPrefix), suffix = m_options.suffix](
               const BYTE* data, DWORD count) { return IsTestDatagram(prefix, suffix, data, count); };
}

TDirectoryConnectionTest::Event TDirectoryConnectionTest::Listened(bool heard) {
    if (m_step != Step::kListening) return Event::kFailed;
    // Closes the listener if the caller did not take it.
    if (m_listener != INVALID_SOCKET) winsock::closesocket(TakeListener());
    TConnectionTestMessage verdict(VerdictType(), 0);
    verdict.SetValue1(heard ? 1 : 0);
    if (!Send(verdict)) {
        m_step = Step::kOver;
        return Event::kFailed;
    }
    // After the multicast verdict, the unicast half begins again at the start. After the unicast
    // verdict, only the end message remains.
    m_step = m_multicast ? Step::kStart : Step::kEnd;
    m_multicast = false;
    return Event::kNeedMore;
}

bool TDirectoryConnectionTest::Send(const TConnectionTestMessage& message) {
    DWORD sent = 0;
    // A partial send counts as a failure.
    return m_control.Send(message.GetData(), TConnectionTestMessage::kSize, &sent) &&
           sent == TConnectionTestMessage::kSize;
}

WORD TDirectoryConnectionTest::ReadyType() const {
    return m_multicast ? kTestMulticastReady : kTestUnicastReady;
}

WORD TDirectoryConnectionTest::VerdictType() const {
    return m_multicast ? kTestMulticastVerdict : kTestUnicastVerdict;
}

void TDirectoryConnectionTest::SendDatagram() {
    if (m_options.sendNoDatagrams) return;
    test_datagram_sockets::SendDatagram(m_options, m_multicast, m_control.GetPeerAddress(), m_port);
}

SOCKET TDirectoryConnectionTest::Listen() const {
    if (m_options.sendNoDatagrams) return INVALID_SOCKET;
    return test_datagram_sockets::Listen(m_options, m_multicast, m_port);
}
