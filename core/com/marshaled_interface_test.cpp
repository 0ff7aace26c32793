// TMarshaledInterface: bytes made in one apartment give working proxies in others until the holder
// releases them.
#include "core/com/marshaled_interface.h"

#include "platform/com/apartment_test_support.h"

namespace apartment_test {
namespace {

using MarshaledInterface = ApartmentFixture;

// A counter owned by its own apartment thread, marshalled there by a holder living on that thread.
struct HeldCounter {
    // The lambda fills counter, holder and marshalled, which are initialized before owner because
    // owner is declared last; declared first, their default initializers would run afterwards and
    // could overwrite what the lambda wrote.
    HeldCounter()
        : owner([this] {
              TCounter::Make(&counter);
              holder = std::make_unique<TMarshaledInterface>();
              marshalled = holder->Marshal(counter);
          }) {}
    // Teardown also reaches the owner's thread through a proxy made from bytes, so bytes must hold
    // marshal data that has not been released.
    ~HeldCounter() {
        RunOnOwner([this] {
            holder.reset();
            counter->Release();
        });
    }
    // Runs work on the owner's thread through a proxy of the counter (the holder belongs to that thread).
    void RunOnOwner(std::function<void()> work) {
        IUnknown* unknown = nullptr;
        // A failing ASSERT here returns only from this function, skipping the work.
        ASSERT_EQ(TMarshaledInterface::Unmarshal(bytes.data(), static_cast<DWORD>(bytes.size()), &unknown),
                  S_OK);
        ICounter* proxy = nullptr;
        ASSERT_EQ(unknown->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&proxy)), S_OK);
        Hook() = std::move(work);
        EXPECT_EQ(proxy->RunHook(), S_OK);
        // Cleared so that no later RunHook runs a stale lambda that captured this object.
        Hook() = nullptr;
        proxy->Release();
        unknown->Release();
    }
    std::vector<BYTE> Bytes() const { return {holder->GetData(), holder->GetData() + holder->GetSize()}; }

    ICounter* counter = nullptr;
    std::unique_ptr<TMarshaledInterface> holder;
    bool marshalled = false;
    std::vector<BYTE> bytes;
    ApartmentThread owner;
};

// Returns a proxy or null, with *hr holding the first failure; the IUnknown is released because
// QueryInterface took its own reference.
ICounter* CounterFrom(const std::vector<BYTE>& bytes, HRESULT* hr) {
    IUnknown* unknown = nullptr;
    *hr = TMarshaledInterface::Unmarshal(bytes.data(), static_cast<DWORD>(bytes.size()), &unknown);
    if (FAILED(*hr)) return nullptr;
    ICounter* counter = nullptr;
    *hr = unknown->QueryInterface(IID_ICounter, reinterpret_cast<void**>(&counter));
    unknown->Release();
    return counter;
}

TEST_F(MarshaledInterface, BytesUnmarshalAnyNumberOfTimesUntilReleased) {
    HeldCounter held;
    ASSERT_TRUE(held.marshalled);
    EXPECT_EQ(held.holder->GetResult(), S_OK);
    // Stored in held so that the destructor can reach the owner's thread.
    held.bytes = held.Bytes();
    ASSERT_FALSE(held.bytes.empty());

    HRESULT hr = E_FAIL;
    ICounter* first = CounterFrom(held.bytes, &hr);
    ASSERT_EQ(hr, S_OK);
    ICounter* second = CounterFrom(held.bytes, &hr);
    ASSERT_EQ(hr, S_OK);
    LONG total = 0;
    EXPECT_EQ(first->Add(1, &total), S_OK);
    EXPECT_EQ(second->Add(1, &total), S_OK);
    EXPECT_EQ(total, 2);
    DWORD where = 0;
    EXPECT_EQ(first->Where(&where), S_OK);
    // Where names the thread that ran the call, which shows that the call went to the owner's
    // apartment.
    EXPECT_EQ(where, held.owner.Id());

    bool released = false;
    // The holder belongs to the owner's thread, so Release runs there through a proxy.
    Hook() = [&] { released = held.holder->Release(); };
    EXPECT_EQ(second->RunHook(), S_OK);
    EXPECT_TRUE(released);
    EXPECT_EQ(held.holder->GetData(), nullptr);
    EXPECT_EQ(held.holder->GetSize(), 0u);
    // The released marshal data makes the same bytes fail with RPC_E_DISCONNECTED.
    EXPECT_EQ(CounterFrom(held.bytes, &hr), nullptr);
    EXPECT_EQ(hr, RPC_E_DISCONNECTED);
    // Proxies made before keep working; a holder that holds nothing releases without complaint.
    EXPECT_EQ(first->Add(1, &total), S_OK);
    EXPECT_EQ(total, 3);
    Hook() = [&] { released = held.holder->Release(); };
    EXPECT_EQ(first->RunHook(), S_OK);
    EXPECT_TRUE(released);

    // Marshalled again, the holder hands out new bytes for the next peers.
    Hook() = [&] { released = held.holder->Marshal(held.counter); };
    EXPECT_EQ(first->RunHook(), S_OK);
    EXPECT_TRUE(released);
    // The new bytes replace the released ones so that the destructor's RunOnOwner can still
    // unmarshal.
    held.bytes = held.Bytes();
    first->Release();
    second->Release();
}

TEST_F(MarshaledInterface, MarshallingAgainReleasesTheFirstData) {
    ICounter* counter = nullptr;
    TCounter::Make(&counter);
    TMarshaledInterface holder;
    ASSERT_TRUE(holder.Marshal(counter));
    const std::vector<BYTE> first(holder.GetData(), holder.GetData() + holder.GetSize());
    ASSERT_TRUE(holder.Marshal(counter));
    const std::vector<BYTE> second(holder.GetData(), holder.GetData() + holder.GetSize());
    // Each Marshal makes fresh marshal data, so the bytes differ.
    EXPECT_NE(first, second);
    HRESULT hr = E_FAIL;
    // The second Marshal released the first data before marshalling again.
    EXPECT_EQ(CounterFrom(first, &hr), nullptr);
    EXPECT_EQ(hr, RPC_E_DISCONNECTED);
    // In the object's own apartment the bytes give the object itself.
    ICounter* same = CounterFrom(second, &hr);
    EXPECT_EQ(same, counter);
    if (same) same->Release();
    EXPECT_TRUE(holder.Release());
    counter->Release();
}

TEST_F(MarshaledInterface, Failures) {
    TMarshaledInterface holder;
    EXPECT_TRUE(holder.Release());  // nothing held
    // A null object fails at the first platform call, which leaves nothing to release.
    EXPECT_FALSE(holder.Marshal(nullptr));
    EXPECT_EQ(holder.GetResult(), E_INVALIDARG);
    EXPECT_EQ(holder.GetData(), nullptr);
    EXPECT_TRUE(holder.Release());

    // Preset to a non-null value to show that Unmarshal clears it before failing.
    IUnknown* out = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(TMarshaledInterface::Unmarshal(nullptr, 4, &out), E_POINTER);
    EXPECT_EQ(out, nullptr);
    // Null data with size 0 passes the pointer check; it is the empty stream that fails to
    // unmarshal.
    EXPECT_EQ(TMarshaledInterface::Unmarshal(nullptr, 0, &out), RPC_E_INVALID_OBJREF);
    const BYTE junk[40] = {1, 2, 3};
    EXPECT_EQ(TMarshaledInterface::Unmarshal(junk, sizeof junk, &out), RPC_E_INVALID_OBJREF);
    EXPECT_EQ(out, nullptr);
    // A null out is rejected before anything else.
    EXPECT_EQ(TMarshaledInterface::Unmarshal(junk, sizeof junk, nullptr), E_POINTER);
}

}  // namespace
}  // namespace apartment_test
