// ICMP.DLL: one echo request ("ping") at a time through an echo handle. The module loads the library by
// name and finds the three calls by name; here the library is built in.
//
// Contract:
// - LoadLibraryW(u"ICMP.DLL") (any case) answers the built-in library; GetProcAddress gives
//   "IcmpCreateFile", "IcmpCloseHandle" and "IcmpSendEcho", the three calls below. Any program that links
//   platform_icmp (or the platform runtime) has it.
// - IcmpCreateFile(): a new echo handle; handles are never reused. Nothing is opened yet: every request
//   opens a socket of its own.
// - IcmpCloseHandle(handle): TRUE, the handle is gone; FALSE with ERROR_INVALID_HANDLE for one that is not
//   open.
// - IcmpSendEcho(handle, destination, data, size, options, reply, replySize, timeoutMs): sends one echo
//   request carrying `size` bytes of data to destination (IPv4, network byte order) and waits at most
//   timeoutMs for its answer. options may be null (the system's TTL and TOS, no flags, no IP options);
//   otherwise Ttl, Tos, Flags (IP_FLAG_DF) and OptionsSize bytes of IP options at OptionsData are sent.
//   Answers the number of replies stored at `reply` (0 or 1):
//   1: reply holds one ICMP_ECHO_REPLY. Status IP_SUCCESS: the host answered, RoundTripTime is in ms and
//      Data points at DataSize echoed bytes inside the reply buffer. Another status (IP_DEST_*_UNREACHABLE,
//      IP_TTL_EXPIRED_*, ...): the network answered that error; Address is the node that said so.
//   0: GetLastError tells why: IP_REQ_TIMED_OUT (no answer in time), IP_BUF_TOO_SMALL (replySize below
//      sizeof(ICMP_ECHO_REPLY) + size + 8), ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER (null data with
//      a size, null reply), ERROR_ACCESS_DENIED (this system allows the process no unprivileged ICMP
//      socket: see below), IP_DEST_NET_UNREACHABLE / IP_DEST_HOST_UNREACHABLE / IP_PACKET_TOO_BIG (refused
//      while sending), IP_BAD_OPTION (an option the system refuses), IP_GENERAL_FAILURE.
//   Any thread; requests of several threads run side by side.
// - The echo goes through an unprivileged ICMP datagram socket (socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP)),
//   one per request, so a late answer to an earlier request is never taken for this one. Linux allows such
//   sockets only to the groups in net.ipv4.ping_group_range; elsewhere every request fails with
//   ERROR_ACCESS_DENIED, and the first such failure says so once on standard error.
// - Test seam (icmp_test_seams.h): reachability is settable by tests, so no test depends on the network.
#pragma once

#include "platform/base/types.h"

using UCHAR = BYTE;
using PUCHAR = UCHAR*;
using PVOID = void*;
using IPAddr = ULONG;

struct IP_OPTION_INFORMATION {
    UCHAR Ttl;
    UCHAR Tos;
    UCHAR Flags;
    UCHAR OptionsSize;
    PUCHAR OptionsData;
};
using PIP_OPTION_INFORMATION = IP_OPTION_INFORMATION*;

struct ICMP_ECHO_REPLY {
    IPAddr Address;
    ULONG Status;
    ULONG RoundTripTime;
    USHORT DataSize;
    USHORT Reserved;
    PVOID Data;
    IP_OPTION_INFORMATION Options;
};
using PICMP_ECHO_REPLY = ICMP_ECHO_REPLY*;

#define IP_FLAG_DF 0x2

// Request and reply statuses.
#define IP_SUCCESS 0
#define IP_STATUS_BASE 11000
#define IP_BUF_TOO_SMALL 11001
#define IP_DEST_NET_UNREACHABLE 11002
#define IP_DEST_HOST_UNREACHABLE 11003
#define IP_DEST_PROT_UNREACHABLE 11004
#define IP_DEST_PORT_UNREACHABLE 11005
#define IP_NO_RESOURCES 11006
#define IP_BAD_OPTION 11007
#define IP_HW_ERROR 11008
#define IP_PACKET_TOO_BIG 11009
#define IP_REQ_TIMED_OUT 11010
#define IP_BAD_REQ 11011
#define IP_BAD_ROUTE 11012
#define IP_TTL_EXPIRED_TRANSIT 11013
#define IP_TTL_EXPIRED_REASSEM 11014
#define IP_PARAM_PROBLEM 11015
#define IP_SOURCE_QUENCH 11016
#define IP_OPTION_TOO_BIG 11017
#define IP_BAD_DESTINATION 11018
#define IP_ADDR_DELETED 11019
#define IP_SPEC_MTU_CHANGE 11020
#define IP_MTU_CHANGE 11021
#define IP_UNLOAD 11022
#define IP_GENERAL_FAILURE 11050

HANDLE IcmpCreateFile();
BOOL IcmpCloseHandle(HANDLE handle);
DWORD IcmpSendEcho(HANDLE handle, IPAddr destination, LPVOID data, WORD size, PIP_OPTION_INFORMATION options,
                   LPVOID reply, DWORD replySize, DWORD timeoutMs);

// The three exports as the module finds them by name.
using PFN_IcmpCreateFile = HANDLE (*)();
using PFN_IcmpCloseHandle = BOOL (*)(HANDLE);
using PFN_IcmpSendEcho = DWORD (*)(HANDLE, IPAddr, LPVOID, WORD, PIP_OPTION_INFORMATION, LPVOID, DWORD,
                                   DWORD);
