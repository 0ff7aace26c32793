// Takes arbitrary bytes as method calls and answers reaching the RPC layer: the first bytes choose the
// indication (an invoke of some class, a result, a confirmation, an abort) and its key, the rest is its data.
// The user stub must see only whole calls with a method ID, every answer must go out with the right key, and
// no indication may touch a call that is not waiting.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "net/rpc/object_proxy_stub.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Records what the RPC layer sends; nothing goes to a network.
class RecordingService final : public TTransactionService {
public:
    int answers = 0;
    TTransactionKey lastKey;

    BOOL Bind(TServiceUser*, TChannel*) override { return TRUE; }
    BOOL Unbind() override { return TRUE; }
    BOOL InvokeResponse(const TTransactionKey& key, const BYTE*, DWORD size) override {
        return Answer(key, size);
    }
    BOOL ResultRequest(const TTransactionKey& key, const BYTE* data, DWORD size) override {
        for (DWORD i = 0; i < size; ++i) m_sum ^= data[i];
        return Answer(key, size);
    }
    BOOL AbortRequest(const TTransactionKey& key, DWORD) override { return Answer(key, 0); }

private:
    BOOL Answer(const TTransactionKey& key, DWORD) {
        ++answers;
        lastKey = key;
        return TRUE;
    }
    BYTE m_sum = 0;
};

// Reads every byte of a call and answers a synchronous call with part of its arguments.
class ReadingStub final : public TUserStub {
public:
    int calls = 0;

    void OnPostMethodCall(TMethodCall& call, DWORD, DWORD) override { Read(call); }
    bool OnSendMethodCall(TMethodCall& call, DWORD, DWORD) override {
        Read(call);
        return call.GetMethodID() % 2 == 0;
    }
    void OnSyncMethodCall(TSyncMethodCall& call, DWORD, DWORD) override {
        Read(call);
        call.SetReturnData(call.GetData(), call.GetDataSize() / 2);
    }
    void OnServiceAbort(DWORD) override {}
    void OnServiceClosed(DWORD) override {}

private:
    void Read(const TMethodCall& call) {
        ++calls;
        Check(call.GetSize() >= 2);
        Check(call.GetDataSize() == call.GetSize() - 2);
        BYTE sum = static_cast<BYTE>(call.GetMethodID());
        for (DWORD i = 0; i < call.GetDataSize(); ++i) sum ^= call.GetData()[i];
        (void)sum;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20)) return 0;
    const BYTE kind = data[0];
    const BYTE userAck = data[1] & 1;
    const TTransactionKey key(data[1] >> 1, 0, data[2]);
    const BYTE* rest = data + 3;
    const auto length = static_cast<DWORD>(size - 3);

    auto owned = std::make_unique<RecordingService>();
    RecordingService& service = *owned;
    TObjectProxyStub proxy(TWTPStackConfig(), std::move(owned), nullptr);
    ReadingStub stub;
    Check(proxy.Create(&stub));
    switch (kind % 8) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const DWORD invokeClass = kind % 4;
            proxy.OnInvokeInd(key, invokeClass, 0, 0, userAck, length ? rest : nullptr, length);
            const bool whole = length >= 2 && invokeClass <= 2;
            Check(stub.calls == (whole ? 1 : 0));
            // Class 1: an accepted call is answered when the peer asked for it, a refused one is always
            // aborted.
            const bool accepted = whole && rest[0] % 2 == 0;
            const int expected = !whole             ? 0
                                 : invokeClass == 2 ? 1
                                 : invokeClass == 1 ? (accepted ? userAck : 1)
                                                    : 0;
            Check(service.answers == expected);
            if (expected) Check(service.lastKey == key);
            break;
        }
        case 4:
            proxy.OnResultInd(key, rest, length);
            break;
        case 5:
            proxy.OnInvokeConfirm(key, rest, length);
            break;
        case 6:
            proxy.OnAbortInd(key, kind >> 3, length);
            break;
        default:
            proxy.OnCompleteInd(key);
            break;
    }
    Check(proxy.GetSentWaitingCount() == 0 && proxy.GetSyncWaitingCount() == 0);
    return 0;
}
