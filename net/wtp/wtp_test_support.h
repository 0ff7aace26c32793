// Helpers for the tests of the datagram transaction protocol: octets written as hex text, an in-memory
// datagram transport (its addresses are only data: nothing reaches a network), a service user that records
// its indications with the time they came, and the driver that runs a stepped service (TWTPService::
// BindStepped) on a frozen tick clock, so minutes of protocol time take none.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "net/wdp/wdp_transport.h"
#include "net/wtp/wtp_monitor.h"
#include "net/wtp/wtp_pdu.h"
#include "net/wtp/wtp_service.h"
#include "platform/kernel/clock.h"

namespace wtp_testing {

using Bytes = std::vector<BYTE>;

inline std::string Hex(const BYTE* data, DWORD length) {
    std::string out;
    char octet[4];
    for (DWORD i = 0; i < length; ++i) {
        std::snprintf(octet, sizeof octet, i ? " %02X" : "%02X", data[i]);
        out += octet;
    }
    return out;
}
inline std::string Hex(const Bytes& bytes) {
    return Hex(bytes.data(), static_cast<DWORD>(bytes.size()));
}
inline std::string Hex(const TPdu& pdu) {
    return Hex(pdu.GetBytes(), pdu.GetLength());
}
inline std::string SendHex(const TPdu& pdu) {
    return Hex(pdu.GetSendData(), pdu.GetSendLength());
}

inline Bytes FromHex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<BYTE>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// The parts one after the other (appending, which g++ 12 does not mistake for an overlapping copy at -O2).
template <class... Parts>
std::string Join(const Parts&... parts) {
    std::string out;
    (out += ... += parts);
    return out;
}

inline constexpr DWORD kPeerAddress = 0x0A000002;  // 10.0.0.2, only data
inline constexpr DWORD kPeerPort = 5000;
inline constexpr ULONGLONG kClockStart = 1'000'000;

// The time since the test's clock started, in ms.
inline ULONGLONG Elapsed() {
    return GetTickCount64() - kClockStart;
}

// A datagram transport in memory: records what is sent (with the time), delivers what the test gives.
class MemoryTransport : public TWDPTransport {
public:
    struct Sent {
        std::string hex;
        DWORD address;
        DWORD port;
        ULONGLONG at;
    };

    BOOL Open(TWDPReceiver* receiver) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pReceiver = receiver;
        return m_bOpen;
    }
    BOOL Close() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pReceiver = nullptr;
        return TRUE;
    }
    BOOL Release() override { return TRUE; }
    BOOL Attach(TChannel*) override { return FALSE; }
    BOOL Send(const BYTE* data, DWORD length, DWORD address, DWORD port) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bAccept) return FALSE;
        m_sent.push_back({Hex(data, length), address, port, Elapsed()});
        return TRUE;
    }

    // A datagram from address:port, on the calling thread (as the transport's reader would).
    void Deliver(const Bytes& datagram, DWORD address = kPeerAddress, DWORD port = kPeerPort) {
        TWDPReceiver* receiver;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            receiver = m_pReceiver;
        }
        if (receiver)
            receiver->OnMessage(datagram.data(), static_cast<DWORD>(datagram.size()), address, port);
    }
    void Deliver(const std::string& hex, DWORD address = kPeerAddress, DWORD port = kPeerPort) {
        Deliver(FromHex(hex), address, port);
    }
    TWDPReceiver* Receiver() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pReceiver;
    }

    std::vector<Sent> TakeSent() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_sent, {});
    }
    size_t SentCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sent.size();
    }
    void SetOpen(BOOL open) { m_bOpen = open; }
    void SetAccept(BOOL accept) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAccept = accept;
    }

private:
    std::mutex m_mutex;
    TWDPReceiver* m_pReceiver = nullptr;
    std::vector<Sent> m_sent;
    BOOL m_bOpen = TRUE;
    BOOL m_bAccept = TRUE;
};

// "@<ms> <octets>" for each datagram, all of which must go to the peer.
inline std::vector<std::string> Timed(const std::vector<MemoryTransport::Sent>& sent) {
    std::vector<std::string> out;
    for (const auto& s : sent) {
        EXPECT_EQ(kPeerAddress, s.address) << s.hex;
        EXPECT_EQ(kPeerPort, s.port) << s.hex;
        out.push_back(Join("@", std::to_string(s.at), " ", s.hex));
    }
    return out;
}

// Records the indications as "@<ms> <name> <arguments>", with the keys apart; hooks may answer them.
class RecordingUser : public TServiceUser {
public:
    struct Indication {
        std::string text;
        TTransactionKey key;
    };

    TWTPMonitor* GetMonitor() override { return m_pMonitor; }
    void OnInvokeInd(const TTransactionKey& key, DWORD invokeClass, DWORD, DWORD, BYTE userAck,
                     const BYTE* data, DWORD size) override {
        Add(key, Join("InvokeInd ", std::to_string(invokeClass), " ", std::to_string(userAck), " [",
                      Hex(data, size), "]"));
        if (onInvoke) onInvoke(key);
    }
    void OnInvokeConfirm(const TTransactionKey& key, const BYTE* data, DWORD size) override {
        Add(key, "InvokeConfirm [" + Hex(data, size) + "]");
    }
    void OnResultInd(const TTransactionKey& key, const BYTE* data, DWORD size) override {
        Add(key, "ResultInd [" + Hex(data, size) + "]");
    }
    void OnResultConfirm(const TTransactionKey& key, const BYTE* data, DWORD size) override {
        Add(key, "ResultConfirm [" + Hex(data, size) + "]");
    }
    void OnAbortInd(const TTransactionKey& key, DWORD abortType, DWORD reason) override {
        Add(key, Join("AbortInd ", std::to_string(abortType), " ", std::to_string(reason)));
    }
    void OnCompleteInd(const TTransactionKey& key) override {
        Add(key, "CompleteInd");
        if (onComplete) onComplete(key);
    }
    void OnReleaseInd(const TTransactionKey& key) override { Add(key, "ReleaseInd"); }
    void OnServiceClosed(DWORD code) override { Add({}, Join("ServiceClosed ", std::to_string(code))); }
    void OnServiceAbort(DWORD code) override { Add({}, Join("ServiceAbort ", std::to_string(code))); }

    void SetMonitor(TWTPMonitor* monitor) { m_pMonitor = monitor; }
    std::vector<Indication> Take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_indications, {});
    }
    std::vector<std::string> TakeTexts() {
        std::vector<std::string> out;
        for (const auto& i : Take()) out.push_back(i.text);
        return out;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_indications.size();
    }

    std::function<void(const TTransactionKey&)> onInvoke;
    std::function<void(const TTransactionKey&)> onComplete;

private:
    void Add(const TTransactionKey& key, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_indications.push_back({Join("@", std::to_string(Elapsed()), " ", text), key});
    }
    std::mutex m_mutex;
    std::vector<Indication> m_indications;
    TWTPMonitor* m_pMonitor = nullptr;
};

// A stepped service over a memory transport on a frozen clock.
struct SteppedService {
    test_clock::FakeTickCount clock{kClockStart};
    MemoryTransport transport;
    RecordingUser user;
    std::unique_ptr<TWTPService> service;

    explicit SteppedService(TWTPStackConfig config = TWTPStackConfig::Defaults(nullptr)) {
        config.transport = &transport;
        service = std::make_unique<TWTPService>(config);
        EXPECT_TRUE(service->BindStepped(&user));
    }
    ~SteppedService() { service.reset(); }

    // Runs what is due until the clock reads `at` (ms since the start), moving it from timer to timer.
    void RunUntil(ULONGLONG at) {
        for (;;) {
            service->Step();
            const INT wait = service->GetMillisecondsToNextTimer();
            if (wait < 0 || Elapsed() + static_cast<ULONGLONG>(wait) > at) break;
            clock.Advance(static_cast<ULONGLONG>(wait));
        }
        if (Elapsed() < at) clock.Advance(at - Elapsed());
        service->Step();
    }
    void Deliver(const std::string& hex, DWORD address = kPeerAddress, DWORD port = kPeerPort) {
        transport.Deliver(hex, address, port);
        service->Step();
    }
};

}  // namespace wtp_testing
