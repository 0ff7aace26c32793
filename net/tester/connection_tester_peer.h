// TConnectionTesterPeer: the far side of the network connection test, which a directory serves to the
// client of net/tester/connection_tester_client.h on the same TCP connection. The directory stand-in and the
// tests use it; it is not part of the module.
//
// Contract:
// - Run(control channel): answers the client on the connected stream channel, in the order the client
//   expects: the parameters (group, test port, suffix), the round trip, then for multicast and for unicast
//   the client's receive test (after the client's ready message, one test datagram to the group, or to the
//   client's address of the control connection, at the test port; then the client's verdict) and its send
//   test (listens on the test port, joined to the group for multicast; its own ready message; the verdict
//   whether the client's datagram came within datagramWaitMs); finally the client's end message. Returns
//   what happened; it stops at the first message that is not the expected one, a failed send, or a wait
//   for the client longer than controlTimeoutMs. A verdict in place of the client's ready message (the
//   client could not listen) is taken as that test's end.
// - Group traffic goes out of, and joins on, the interface address only (127.0.0.1 unless told otherwise),
//   so it stays on that interface; nothing is sent when that interface cannot be set.
// - Told so, it misbehaves: sends no datagram and hears none (its verdicts say 0), falls silent from a step
//   on (answers nothing, waits until the connection ends or controlTimeoutMs passes), announces a suffix of
//   length 0, sends fewer suffix bytes than it announces (and then goes on as if it had sent them all), or
//   sends each control message in two pieces 30 ms apart.
// - Holds a Windows Sockets start-up while it runs. One Run at a time per object; any thread.
#pragma once

#include <optional>
#include <string>

#include "net/channels/channel.h"
#include "platform/base/types.h"

enum class TTesterPeerStep { Parameters, RoundTrip, Multicast, Unicast, End };

struct TConnectionTesterPeerOptions {
    DWORD groupAddress = 0xEFFF4201;      // 239.255.66.1, host order
    WORD testPort = 0;                    // 0: a UDP port that is free when Run starts
    std::string suffix = "-vexa";         // follows "Multicast" or "Unicast" in the test datagrams
    DWORD interfaceAddress = 0x7F000001;  // 127.0.0.1: the interface of the group traffic
    DWORD controlTimeoutMs = 15000;       // each wait for the client
    DWORD datagramWaitMs = 2000;          // how long the send tests listen for the client's datagram

    bool sendNoDatagrams = false;
    std::optional<TTesterPeerStep> fallSilentAt;
    bool announceNoSuffix = false;
    DWORD suffixShortBy = 0;  // bytes of the announced suffix left out
    bool splitMessages = false;
};

struct TConnectionTesterPeerOutcome {
    bool completed = false;             // the client's end message came
    bool clientHeardMulticast = false;  // the client's verdicts on the peer's datagrams
    bool clientHeardUnicast = false;
    bool heardClientMulticast = false;  // the client's datagrams that reached the peer
    bool heardClientUnicast = false;
};

class TConnectionTesterPeer {
public:
    explicit TConnectionTesterPeer(TConnectionTesterPeerOptions options = {});

    TConnectionTesterPeerOutcome Run(TChannel& control);

    const TConnectionTesterPeerOptions& GetOptions() const { return m_Options; }

private:
    struct Session;

    TConnectionTesterPeerOptions m_Options;
};
