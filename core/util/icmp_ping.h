// TIcmpPing: one ICMP echo request to a host and its round-trip time, through the system's ICMP service
// ("ICMP.DLL", loaded by name; platform/icmp here).
//
// - Open: starts Winsock (2.2) and loads the service and its three calls, then opens an echo handle; false
//   when any step fails (the failed handle's status is printed). Close: gives back whatever Open obtained,
//   in reverse, printing the status of a handle that does not close; always true. The destructor closes.
// - Ping(host): a dotted address, "255.255.255.255" (the limited broadcast, which inet_addr cannot tell
//   from a failure) or a name (resolved, first IPv4 address; also for "0.0.0.0"); -1 when the name does not
//   resolve or the echo fails. SendEcho(address in host byte order): one request; the round trip in ms, or
//   -1 after printing why (the call's error, or the reply's status). -1 also before Open succeeded.
// - A request carries the data size's bytes 32, 33, ..., 125, 32, ... with the TTL, TOS, don't-fragment flag
//   and optional router-alert option set here, and waits the time-out (ms) for its reply.
// - Status output goes to the standard output: PrintIcmpStatus prints "IP_... (code)\n" for the codes 11001
//   to 11022 and otherwise "(code) " + the system's text + "\n"; PrintSystemMessage prints the system's text
//   alone.
// Not thread-safe: one owner uses it at a time. Ping blocks its caller up to the time-out.
#pragma once

#include "platform/base/types.h"
#include "platform/icmp/icmp_api.h"

class TIcmpPing {
public:
    static constexpr LONG kMaxDataSize = 8192;

    TIcmpPing() = default;
    ~TIcmpPing() { (void)Close(); }  // always true
    TIcmpPing(const TIcmpPing&) = delete;
    TIcmpPing& operator=(const TIcmpPing&) = delete;

    [[nodiscard]] bool Open();
    bool Close();

    [[nodiscard]] LONG Ping(const char* host);
    [[nodiscard]] LONG SendEcho(DWORD address);

    // Each answers its argument. The data size is kept within 0..kMaxDataSize.
    LONG SetDataSize(LONG size);
    LONG SetTimeout(LONG timeoutMs);
    LONG SetTtl(LONG ttl);
    BOOL SetDontFragment(BOOL dontFragment);
    BOOL SetRouterAlert(BOOL routerAlert);

private:
    PFN_IcmpCreateFile m_create = nullptr;
    PFN_IcmpCloseHandle m_close = nullptr;
    PFN_IcmpSendEcho m_send = nullptr;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    HMODULE m_module = nullptr;
    LONG m_dataSize = 32;
    LONG m_timeout = 5000;
    BOOL m_dontFragment = FALSE;
    LONG m_ttl = 64;
    LONG m_tos = 16;
    BOOL m_routerAlert = FALSE;
    bool m_winsockStarted = false;
};

void PrintIcmpStatus(DWORD code);
void PrintSystemMessage(DWORD code);
