// Feeds arbitrary datagrams to the datagram transaction protocol: the datagram service of a stepped service
// (no thread, a frozen tick clock moved by the input) over an in-memory transport, with a user that answers
// every invoke. Each datagram's PDU is also walked on its own. The input is a sequence of operations:
//   0x00-0xEF n : a datagram of the next n octets (fewer when the input ends) from one of two peers
//   0xF0-0xFD   : the clock moves on (op - 0xF0) * 250 ms, firing what is due
//   0xFE c      : the user invokes class c & 3 towards the first peer
//   0xFF        : the service is unbound and bound again
// Afterwards two minutes pass: every transaction must have ended by then.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/wtp/wtp_concatenated_pdu.h"
#include "net/wtp/wtp_service.h"
#include "net/wtp/wtp_tpi.h"
#include "platform/kernel/clock.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

BYTE g_sum = 0;

void Touch(const BYTE* data, DWORD size) {
    for (DWORD i = 0; i < size; ++i) g_sum ^= data[i];
}

class MemoryTransport final : public TWDPTransport {
public:
    BOOL Open(TWDPReceiver* receiver) override {
        m_pReceiver = receiver;
        return TRUE;
    }
    BOOL Close() override {
        m_pReceiver = nullptr;
        return TRUE;
    }
    BOOL Release() override { return TRUE; }
    BOOL Attach(TChannel*) override { return FALSE; }
    BOOL Send(const BYTE* data, DWORD length, DWORD, DWORD) override {
        Check(length > 0);
        Touch(data, length);
        return TRUE;
    }
    TWDPReceiver* Receiver() const { return m_pReceiver; }

private:
    TWDPReceiver* m_pReceiver = nullptr;
};

class AnsweringUser final : public TServiceUser {
public:
    TWTPService* service = nullptr;

    TWTPMonitor* GetMonitor() override { return nullptr; }
    void OnInvokeInd(const TTransactionKey& key, DWORD invokeClass, DWORD, DWORD, BYTE, const BYTE* data,
                     DWORD size) override {
        Touch(data, size);
        const DWORD exit = size > 300 ? 300 : size;  // above 255 octets: refused
        if (invokeClass == 1) (void)service->InvokeResponse(key, data, exit);
        if (invokeClass == 2) (void)service->ResultRequest(key, data, size);
    }
    void OnInvokeConfirm(const TTransactionKey&, const BYTE* data, DWORD size) override { Touch(data, size); }
    void OnResultInd(const TTransactionKey& key, const BYTE* data, DWORD size) override {
        Touch(data, size);
        (void)service->ResultResponse(key, data, size > 3 ? 3 : size);
    }
    void OnResultConfirm(const TTransactionKey&, const BYTE* data, DWORD size) override { Touch(data, size); }
    void OnAbortInd(const TTransactionKey&, DWORD, DWORD) override {}
    void OnCompleteInd(const TTransactionKey&) override {}
    void OnReleaseInd(const TTransactionKey&) override {}
    void OnServiceClosed(DWORD) override {}
    void OnServiceAbort(DWORD) override {}
};

void WalkPdu(const BYTE* data, DWORD size) {
    const auto pdu = TPdu::Create(data, size, 0x7F000002, 4000);
    if (!pdu) return;
    Check(pdu->GetLength() == size && pdu->GetLength() >= pdu->GetHeaderSize());
    const BYTE* tpi = nullptr;
    DWORD length = 0;
    for (DWORD index = 0; index < 4 && pdu->GetTpi(index, &tpi, &length); ++index) {
        Check(tpi >= pdu->GetBytes() && tpi + length <= pdu->GetBytes() + size);
        if (const auto item = TTpi::Create(tpi, length)) Touch(item->GetBytes(), item->GetLength());
    }
    Touch(pdu->GetUserData(), pdu->GetUserDataLength());
    if (pdu->GetType() == TPdu::kConcatenated) {
        const auto& concatenation = static_cast<const TConcatenatedPdu&>(*pdu);
        DWORD position = TConcatenatedPdu::kFirstEntry;
        const BYTE* entry = nullptr;
        while (concatenation.NextPdu(position, &entry, &length)) {
            Check(entry + length <= pdu->GetBytes() + size);
            Touch(entry, length);
        }
    }
}

// Runs what is due until `ms` from now, moving the frozen clock from timer to timer.
void Advance(TWTPService& service, ULONGLONG ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        service.Step();
        const INT wait = service.GetMillisecondsToNextTimer();
        if (wait < 0 || GetTickCount64() + static_cast<ULONGLONG>(wait) > end) break;
        test_clock::AdvanceFakeTickCount(static_cast<ULONGLONG>(wait));
    }
    test_clock::SetFakeTickCount(end);
    service.Step();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    test_clock::SetFakeTickCount(1'000'000);
    MemoryTransport transport;
    AnsweringUser user;
    auto service = std::make_unique<TWTPService>(TWTPStackConfig::Defaults(&transport));
    user.service = service.get();
    Check(service->BindStepped(&user));
    for (size_t at = 0; at < size;) {
        const BYTE op = data[at++];
        if (op < 0xF0) {
            const size_t length = op < size - at ? op : size - at;
            const DWORD peer = (length & 1) ? 0x7F000002 : 0x7F000003;
            WalkPdu(data + at, static_cast<DWORD>(length));
            if (TWDPReceiver* receiver = transport.Receiver())
                receiver->OnMessage(length ? data + at : nullptr, static_cast<DWORD>(length), peer, 4000);
            at += length;
            service->Step();
        } else if (op < 0xFE) {
            Advance(*service, static_cast<ULONGLONG>(op - 0xF0) * 250);
        } else if (op == 0xFE) {
            const DWORD invokeClass = at < size ? data[at++] & 3 : 1;
            (void)service->InvokeRequest(service->NewInvokeKey(), invokeClass, 0x7F000002, 4000, 0, data,
                                         static_cast<DWORD>(at));
            service->Step();
        } else {
            (void)service->Unbind();
            Check(service->GetTransactionCount() == 0);
            Check(service->BindStepped(&user));
        }
    }
    Advance(*service, 120000);
    Check(service->GetTransactionCount() == 0);
    service.reset();
    test_clock::UseRealTickCount();
    return 0;
}
