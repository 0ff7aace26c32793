// IP multicast on multipoint datagram sockets: joining a group (WSAJoinLeaf) and the multicast scope
// (WSAIoctl with SIO_MULTICAST_SCOPE).
//
// Contract:
// - WSAJoinLeaf(s, group, length, caller data, callee data, QOS, group QOS, flags): s is a multipoint leaf
//   (a datagram socket made by WSASocketW with WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF,
//   platform/winsock/socket_api.h); group is an IPv4 multicast address (its port is not used). JL_BOTH and
//   JL_RECEIVER_ONLY make the socket a member of the group on the socket's multicast interface
//   (IP_MULTICAST_IF, which a bind to a unicast address sets; without one the system picks the interface
//   by its routes). JL_SENDER_ONLY joins nothing: the socket sends to the group with sendto / WSASendTo.
//   Answers s itself: the leaf and the socket are one handle, and closing it leaves the group. Failures
//   answer INVALID_SOCKET: WSAEINVAL for a socket that is not a multipoint leaf, an address that is not a
//   multicast group or flags other than the three; WSAEOPNOTSUPP for caller data or a QOS (there are
//   none); WSAEFAULT for a short or null address; the system's refusal of the membership otherwise
//   (WSAEADDRNOTAVAIL, WSAENOBUFS...). Callee data, when given, is answered empty.
// - WSAIoctl(s, SIO_MULTICAST_SCOPE, &scope, 4, ...): the scope (time to live, 0..255) of the socket's
//   outgoing group traffic; 0 with *bytesReturned = 0. Synchronous only: an OVERLAPPED or a completion
//   routine fails with WSAEINVAL, as does any other control code, a scope above 255 or a short input.
// - Any thread.
#pragma once

#include "platform/base/types.h"
#include "platform/winsock/overlapped_io.h"
#include "platform/winsock/socket_api.h"

#define JL_SENDER_ONLY 0x01
#define JL_RECEIVER_ONLY 0x02
#define JL_BOTH 0x04

#define SIO_MULTICAST_SCOPE 0x8800000A

struct QOS;  // never defined: callers pass null
using LPQOS = QOS*;

SOCKET WSAJoinLeaf(SOCKET s, const sockaddr* name, int namelen, LPWSABUF callerData, LPWSABUF calleeData,
                   LPQOS socketQos, LPQOS groupQos, DWORD flags);

int WSAIoctl(SOCKET s, DWORD controlCode, LPVOID inBuffer, DWORD inLength, LPVOID outBuffer, DWORD outLength,
             LPDWORD bytesReturned, LPWSAOVERLAPPED overlapped, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine);
