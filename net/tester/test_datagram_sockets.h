// The datagram sockets of the directory's side of a connection test, for the synchronous test peer and for
// the directory stand-in's test driven by completions. A socket that cannot be made is INVALID_SOCKET (a
// datagram that cannot be sent is not sent: the client tells its loss); the caller closes what it gets.
#pragma once

#include "net/tester/connection_tester_peer.h"
#include "platform/winsock/socket_api.h"

namespace test_datagram_sockets {

// A UDP port free on this host now; 0 when none could be found.
WORD FreeUdpPort();
// A socket for group traffic on the options' interface, bound to localPort (0: any); none when the
// interface is INADDR_ANY, which would leave the choice to routing.
SOCKET GroupSocket(const TConnectionTesterPeerOptions& options, DWORD localPort);
// The test datagram with the options' suffix, to the group or to peerAddress, on port.
void SendDatagram(const TConnectionTesterPeerOptions& options, bool multicast, DWORD peerAddress, WORD port);
// The socket the client's datagram arrives on: joined to the group, or bound to any address, on port.
SOCKET Listen(const TConnectionTesterPeerOptions& options, bool multicast, WORD port);

}  // namespace test_datagram_sockets
