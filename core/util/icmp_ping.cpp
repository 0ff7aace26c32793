/*
 * Sends one ICMP echo request through functions looked up by name in ICMP.DLL, and reports the
 * round trip in milliseconds or -1. Open must succeed first: it starts Winsock, loads the library,
 * finds the create, close and send calls, and opens the handle that SendEcho passes to the send
 * call. Close undoes each step it finds done and resets the members, so it may run twice and Open
 * may follow it. Ping turns the host text into a host-order address for SendEcho, which builds the
 * payload and IP options from the members the setters change. Failures go to standard output
 * through PrintIcmpStatus.
 */
#include "core/util/icmp_ping.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/base/format.h"
#include "platform/kernel/format_message.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/module_loader.h"
#include "platform/winsock/winsock.h"

namespace {

// Indexed by code - IP_BUF_TOO_SMALL.
constexpr const WCHAR* kIcmpStatusTexts[] = {
    u"IP_BUF_TOO_SMALL (11001)",
    u"IP_DEST_NET_UNREACHABLE (11002)",
    u"IP_DEST_HOST_UNREACHABLE (11003)",
    u"IP_DEST_PROT_UNREACHABLE (11004)",
    u"IP_DEST_PORT_UNREACHABLE (11005)",
    u"IP_NO_RESOURCES (11006)",
    u"IP_BAD_OPTION (11007)",
    u"IP_HW_ERROR (11008)",
    u"IP_PACKET_TOO_BIG (11009)",
    u"IP_REQ_TIMED_OUT (11010)",
    u"IP_BAD_REQ (11011)",
    u"IP_BAD_ROUTE (11012)",
    u"IP_TTL_EXPIRED_TRANSIT (11013)",
    u"IP_TTL_EXPIRED_REASSEM (11014)",
    u"IP_PARAM_PROBLEM (11015)",
    u"IP_SOURCE_QUENCH (11016)",
    u"IP_OPTION_TOO_BIG (11017)",
    u"IP_BAD_DESTINATION (11018)",
    u"IP_ADDR_DELETED (11019)",
    u"IP_SPEC_MTU_CHANGE (11020)",
    u"IP_MTU_CHANGE (11021)",
    u"IP_UNLOAD (11022)",
};
// The table length must equal the code range, so adding a code without its text fails to compile
// and the index in PrintIcmpStatus stays in bounds.
static_assert(sizeof kIcmpStatusTexts / sizeof *kIcmpStatusTexts == IP_UNLOAD - IP_BUF_TOO_SMALL + 1);

// Option bytes handed to the send call when m_routerAlert is set; SendEcho copies them into a
// local array first.
constexpr BYTE kRouterAlert[] = {0x94, 0x04, 0x00, 0x00};
// The payload cycles through these 94 values: 100 bytes are 32..125 followed by 32..37.
constexpr BYTE kFirstDataByte = 32;  // ' '
constexpr BYTE kLastDataByte = 125;  // '}'
// One reply with the largest data and the 8 bytes of an ICMP error fits.
constexpr DWORD kReplyBufferSize = sizeof(ICMP_ECHO_REPLY) + TIcmpPing::kMaxDataSize + 8;

// The flush pushes each piece out at once, so a status line and the system text that follows it
// reach stdout in order.
void WriteOut(const WCHAR* text) {
    const std::string bytes = text::Utf16ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

// getaddrinfo rather than gethostbyname: gethostbyname's answer is one static buffer per process here, not
// per thread, and two connections may ping at once.
bool ResolveName(const char* host, DWORD& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // On failure or an empty list, `address` is left unchanged.
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
    sockaddr_in first{};
    std::memcpy(&first, found->ai_addr, sizeof first);
    freeaddrinfo(found);
    // SendEcho takes host byte order and converts back itself.
    address = ntohl(first.sin_addr.s_addr);
    return true;
}

// Answers null when the library has no such export; Open checks all three.
template <class Function>
Function Find(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(GetProcAddress(module, name));
}

}  // namespace

void PrintSystemMessage(DWORD code) {
    WCHAR* text = nullptr;
    // The system text carries its own line break, e.g. "Access is denied.\r\n"; on failure `text`
    // stays null and nothing is written.
    if (FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
            nullptr) != 0)
        WriteOut(text);
    LocalFree(text);
}

void PrintIcmpStatus(DWORD code) {
    WCHAR line[64];
    // Codes 11001..11022 index the table: 11010 - 11001 = 9 gives "IP_REQ_TIMED_OUT (11010)\n".
    if (code >= IP_BUF_TOO_SMALL && code <= IP_UNLOAD) {
        FormatText(line, 64, u"%s\n", kIcmpStatusTexts[code - IP_BUF_TOO_SMALL]);
        WriteOut(line);
        return;
    }
    // Any other code prints "(code) " and then the system text, so a code with no text prints
    // "(11000) \n".
    FormatText(line, 64, u"(%d) ", code);
    WriteOut(line);
    PrintSystemMessage(code);
    WriteOut(u"\n");
}

bool TIcmpPing::Open() {
    (void)Close();  // an object holds one start-up, one library and one handle at most; always true
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    // Set only after WSAStartup succeeded, so Close calls WSACleanup once for each start-up that
    // counted.
    m_winsockStarted = true;

    m_module = LoadLibraryW(u"ICMP.DLL");
    if (!m_module) return false;
    m_create = Find<PFN_IcmpCreateFile>(m_module, "IcmpCreateFile");
    m_close = Find<PFN_IcmpCloseHandle>(m_module, "IcmpCloseHandle");
    m_send = Find<PFN_IcmpSendEcho>(m_module, "IcmpSendEcho");
    // Early returns keep what was obtained; Close or the destructor gives it back.
    if (!m_create || !m_close || !m_send) return false;

    m_handle = m_create();
    if (m_handle == INVALID_HANDLE_VALUE) {
        PrintIcmpStatus(GetLastError());
        return false;
    }
    return true;
}

bool TIcmpPing::Close() {
    // A close that fails is only printed; the handle is forgotten either way.
    if (m_handle != INVALID_HANDLE_VALUE && m_close && !m_close(m_handle)) PrintIcmpStatus(GetLastError());
    m_handle = INVALID_HANDLE_VALUE;
    m_create = nullptr;
    m_close = nullptr;
    m_send = nullptr;
    if (m_module) {
        (void)FreeLibrary(m_module);  // the handle came from LoadLibraryW, so this cannot fail
        m_module = nullptr;
    }
    if (m_winsockStarted) {
        (void)WSACleanup();  // our own start-up is still counted
        m_winsockStarted = false;
    }
    return true;
}

LONG TIcmpPing::Ping(const char* host) {
    if (!host) return -1;
    const in_addr_t address = inet_addr(host);
    // inet_addr answers INADDR_NONE both for bad text and for the broadcast address, so only that
    // exact text is sent as 0xFFFFFFFF.
    if (address == INADDR_NONE && std::strcmp(host, "255.255.255.255") == 0) return SendEcho(0xFFFFFFFF);
    if (address != INADDR_NONE && address != 0) return SendEcho(ntohl(address));
    DWORD resolved = 0;
    // An unresolved name gives -1 without printing anything.
    if (!ResolveName(host, resolved)) return -1;
    return SendEcho(resolved);
}

LONG TIcmpPing::SendEcho(DWORD address) {
    // m_send is null before Open and after Close, so no request is sent then.
    if (!m_send) return -1;
    // SetDataSize keeps m_dataSize within 0..kMaxDataSize, so the WORD cast below cannot wrap.
    std::vector<BYTE> data(static_cast<size_t>(m_dataSize));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<BYTE>(kFirstDataByte + i % (kLastDataByte - kFirstDataByte + 1));
    BYTE routerAlert[sizeof kRouterAlert];
    std::memcpy(routerAlert, kRouterAlert, sizeof routerAlert);
    IP_OPTION_INFORMATION options{};
    // TTL and TOS are cut to one byte here; their setters do not check the range.
    options.Ttl = static_cast<UCHAR>(m_ttl);
    options.Tos = static_cast<UCHAR>(m_tos);
    options.Flags = m_dontFragment ? IP_FLAG_DF : 0;
    options.OptionsSize = m_routerAlert ? sizeof routerAlert : 0;
    options.OptionsData = m_routerAlert ? routerAlert : nullptr;

    std::vector<BYTE> reply(kReplyBufferSize);
    // A zero return means no reply arrived in the buffer; the call's last error says why.
    if (m_send(m_handle, htonl(address), data.data(), static_cast<WORD>(data.size()), &options, reply.data(),
               kReplyBufferSize, static_cast<DWORD>(m_timeout)) == 0) {
        PrintIcmpStatus(GetLastError());
        return -1;
    }
    ICMP_ECHO_REPLY first;
    std::memcpy(&first, reply.data(), sizeof first);
    // Only the first reply is read; a status such as IP_REQ_TIMED_OUT is printed and gives -1.
    if (first.Status != IP_SUCCESS) {
        PrintIcmpStatus(first.Status);
        return -1;
    }
    return static_cast<LONG>(first.RoundTripTime);
}

LONG TIcmpPing::SetDataSize(LONG size) {
    // The argument is answered unchanged although the stored size is clamped: 10000 stores 8192
    // and answers 10000, -5 stores 0.
    m_dataSize = size < 0 ? 0 : size > kMaxDataSize ? kMaxDataSize : size;
    return size;
}

LONG TIcmpPing::SetTimeout(LONG timeoutMs) {
    return m_timeout = timeoutMs;
}
LONG TIcmpPing::SetTtl(LONG ttl) {
    return m_ttl = ttl;
}
BOOL TIcmpPing::SetDontFragment(BOOL dontFragment) {
    return m_dontFragment = dontFragment;
}
BOOL TIcmpPing::SetRouterAlert(BOOL routerAlert) {
    return m_routerAlert = routerAlert;
}
