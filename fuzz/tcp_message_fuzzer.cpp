// Takes arbitrary bytes as one message of the TCP transaction service: it must parse only with its 20-byte
// header, write back to the same bytes, and reach the service's user with data inside the message.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/tcp/tcp_service.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Touches every byte it is given, so reads outside the message show.
class ReadingUser final : public TServiceUser {
public:
    BYTE sum = 0;
    int indications = 0;

    TWTPMonitor* GetMonitor() override { return nullptr; }
    void OnInvokeInd(const TTransactionKey&, DWORD, DWORD, DWORD, BYTE, const BYTE* data,
                     DWORD size) override {
        Touch(data, size);
    }
    void OnInvokeConfirm(const TTransactionKey&, const BYTE* data, DWORD size) override { Touch(data, size); }
    void OnResultInd(const TTransactionKey&, const BYTE* data, DWORD size) override { Touch(data, size); }
    void OnResultConfirm(const TTransactionKey&, const BYTE* data, DWORD size) override { Touch(data, size); }
    void OnAbortInd(const TTransactionKey&, DWORD, DWORD) override { Check(false); }
    void OnCompleteInd(const TTransactionKey&) override { Check(false); }
    void OnReleaseInd(const TTransactionKey&) override { Check(false); }
    void OnServiceClosed(DWORD) override { Check(false); }
    void OnServiceAbort(DWORD) override { Check(false); }

private:
    void Touch(const BYTE* data, DWORD size) {
        ++indications;
        for (DWORD i = 0; i < size; ++i) sum ^= data[i];
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const auto length = static_cast<DWORD>(size);
    TTcpMessage message;
    const bool parsed = TTcpMessage::Parse(size ? data : nullptr, length, message);
    Check(parsed == (length >= TTcpMessage::kHeaderSize));
    if (parsed) {
        Check(message.size == length - TTcpMessage::kHeaderSize);
        Check(message.data == data + TTcpMessage::kHeaderSize);
        std::vector<BYTE> written;
        TTcpMessage::Write(message.key, message.type, message.invokeClass, message.data, message.size,
                           written);
        // Only the reserved word may differ: it is written as 0.
        Check(written.size() == size);
        Check(std::memcmp(written.data(), data, 10) == 0 && written[10] == 0 && written[11] == 0);
        Check(std::memcmp(written.data() + 12, data + 12, size - 12) == 0);
    }

    static TTCPService service;  // unbound: only its message handler runs
    ReadingUser user;
    (void)service.Bind(&user, nullptr);  // no channel: nothing is received from the network
    service.OnMessage(size ? data : nullptr, length);
    Check(user.indications == (parsed && message.type <= TTcpMessage::kResultResponse ? 1 : 0));
    (void)service.Unbind();
    return 0;
}
