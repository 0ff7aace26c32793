// Marshal data: made in one apartment, turned into proxies in others, released, refused when foreign.
#include "platform/com/marshal.h"

#include "platform/com/apartment_test_support.h"

namespace apartment_test {
namespace {

using Marshalling = ApartmentFixture;

// A counter of its own apartment thread, marshalled there with the given flags.
struct MarshalledCounter {
    // bytes is declared before owner, so it is constructed first and exists when owner's function
    // assigns to it.
    explicit MarshalledCounter(DWORD flags)
        : owner([this, flags] {
              ICounter* counter = nullptr;
              TCounter::Make(&counter);
              bytes = MarshalToBytes(counter, IID_ICounter, flags);
              counter->Release();  // the marshal data holds the object now
          }) {}
    std::vector<BYTE> bytes;
    ApartmentThread owner;
};

TEST_F(Marshalling, TableStrongDataUnmarshalsUntilReleased) {
    MarshalledCounter marshalled(MSHLFLAGS_TABLESTRONG);
    ICounter* first = nullptr;
    ICounter* second = nullptr;
    // Table-strong data is not consumed, so the same bytes unmarshal a second time.
    ASSERT_EQ(Unmarshal(marshalled.bytes, IID_ICounter, reinterpret_cast<void**>(&first)), S_OK);
    ASSERT_EQ(Unmarshal(marshalled.bytes, IID_ICounter, reinterpret_cast<void**>(&second)), S_OK);
    // Two working proxies of one object, both running on its thread.
    LONG total = 0;
    EXPECT_EQ(first->Add(2, &total), S_OK);
    EXPECT_EQ(second->Add(3, &total), S_OK);
    // 5 = 2 + 3: both proxies reach the one counter.
    EXPECT_EQ(total, 5);
    DWORD where = 0;
    EXPECT_EQ(second->Where(&where), S_OK);
    // Where reports the thread that ran the call, which must be the owner's.
    EXPECT_EQ(where, marshalled.owner.Id());

    // Releasing removes the table entry, so any later unmarshal or release of these bytes finds
    // nothing.
    EXPECT_EQ(ReleaseData(marshalled.bytes), S_OK);
    // A non-null start shows that a failed unmarshal resets out to null.
    void* third = reinterpret_cast<void*>(1);
    EXPECT_EQ(Unmarshal(marshalled.bytes, IID_ICounter, &third), RPC_E_DISCONNECTED);
    EXPECT_EQ(third, nullptr);
    EXPECT_EQ(ReleaseData(marshalled.bytes), RPC_E_DISCONNECTED);
    // Proxies made before hold the object themselves.
    EXPECT_EQ(first->Add(1, &total), S_OK);
    EXPECT_EQ(total, 6);
    first->Release();
    // Counted before the last release, so the wait below can tell when a new destruction is
    // recorded.
    const size_t destroyedBefore = DestroyedOn().size();
    second->Release();
    // The last reference goes on the object's own thread, once it dispatches.
    ASSERT_TRUE(PumpUntil([&] { return DestroyedOn().size() > destroyedBefore; }));
    // The object is destroyed on its owner thread, not on the thread that released the last proxy.
    EXPECT_EQ(DestroyedOn().back(), marshalled.owner.Id());
}

TEST_F(Marshalling, NormalDataUnmarshalsOnce) {
    MarshalledCounter marshalled(MSHLFLAGS_NORMAL);
    ICounter* counter = nullptr;
    ASSERT_EQ(Unmarshal(marshalled.bytes, IID_ICounter, reinterpret_cast<void**>(&counter)), S_OK);
    void* again = nullptr;
    // The first unmarshal consumed the normal data, so both a second unmarshal and a release find
    // no entry.
    EXPECT_EQ(Unmarshal(marshalled.bytes, IID_ICounter, &again), RPC_E_DISCONNECTED);
    EXPECT_EQ(ReleaseData(marshalled.bytes), RPC_E_DISCONNECTED);
    EXPECT_EQ(counter->Count(), 0u);
    counter->Release();
}

TEST_F(Marshalling, TheOwnApartmentUnmarshalsTheObjectItself) {
    ICounter* counter = nullptr;
    TCounter::Make(&counter);
    const std::vector<BYTE> bytes = MarshalToBytes(counter, IID_ICounter, MSHLFLAGS_TABLESTRONG);
    IUnknown* identity = nullptr;
    // In the calling thread's own apartment the answer is the object itself, which is compared
    // through its IUnknown identity.
    ASSERT_EQ(Unmarshal(bytes, IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(counter));
    identity->Release();
    // The table-strong entry keeps the object alive apart from the test's own reference, so each
    // is released on its own.
    EXPECT_EQ(ReleaseData(bytes), S_OK);
    counter->Release();
}

TEST_F(Marshalling, AProxyMarshalsItsObject) {
    MarshalledCounter marshalled(MSHLFLAGS_TABLESTRONG);
    ICounter* proxy = nullptr;
    ASSERT_EQ(Unmarshal(marshalled.bytes, IID_ICounter, reinterpret_cast<void**>(&proxy)), S_OK);
    // Marshalling a proxy names the proxy's own object, so this data can be unmarshalled in the
    // object's apartment.
    const std::vector<BYTE> again = MarshalToBytes(proxy, IID_ICounter, MSHLFLAGS_NORMAL);
    // In the object's own apartment the re-marshalled data gives the object, not a proxy of a proxy.
    HRESULT seen = E_FAIL;
    Hook() = [&] {
        ICounter* object = nullptr;
        seen = Unmarshal(again, IID_ICounter, reinterpret_cast<void**>(&object));
        DWORD where = 0;
        if (object) {
            object->Where(&where);
            object->Release();
        }
        // A direct pointer runs Where on the hook's own thread; a proxy, or a failed unmarshal
        // that leaves where unset, makes seen fail.
        if (where != vexa::user::CurrentThreadId()) seen = E_UNEXPECTED;
    };
    EXPECT_EQ(proxy->RunHook(), S_OK);
    EXPECT_EQ(seen, S_OK);
    proxy->Release();
    // The hook's unmarshal consumed the normal data in again, so only the table-strong entry is
    // left to release.
    EXPECT_EQ(ReleaseData(marshalled.bytes), S_OK);
}

TEST_F(Marshalling, RefusesWhatItCannotMarshal) {
    ICounter* counter = nullptr;
    TCounter::Make(&counter);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    // Refused by the flag check before any stub is made.
    EXPECT_EQ(CoMarshalInterface(stream, IID_ICounter, counter, MSHCTX_INPROC, nullptr, MSHLFLAGS_TABLEWEAK),
              E_INVALIDARG);
    // The counter lacks IStream, so the object's own E_NOINTERFACE comes back.
    EXPECT_EQ(CoMarshalInterface(stream, IID_IStream, counter, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL),
              E_NOINTERFACE);
    EXPECT_EQ(CoMarshalInterface(nullptr, IID_ICounter, counter, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL),
              E_INVALIDARG);
    EXPECT_EQ(CoMarshalInterface(stream, IID_ICounter, nullptr, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL),
              E_INVALIDARG);
    // A plain thread never enters an apartment, so marshalling from it is refused.
    std::thread([&] {
        EXPECT_EQ(CoMarshalInterface(stream, IID_ICounter, counter, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL),
                  CO_E_NOTINITIALIZED);
    }).join();
    // Nothing was written by the refused calls.
    ULARGE_INTEGER end{};
    EXPECT_EQ(stream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_END, &end), S_OK);
    // An end of 0 shows that none of the refused calls wrote bytes.
    EXPECT_EQ(end.QuadPart, 0u);
    stream->Release();
    counter->Release();
}

TEST_F(Marshalling, ForeignBytesAreRefused) {
    ICounter* counter = nullptr;
    TCounter::Make(&counter);
    const std::vector<BYTE> good = MarshalToBytes(counter, IID_ICounter, MSHLFLAGS_TABLESTRONG);
    struct Case {
        const char* name;
        std::function<void(std::vector<BYTE>&)> spoil;
        HRESULT expected;
    };
    // Each case spoils a copy of good in one place: the length, the mark at byte 0, the process
    // mark at byte 24, or the last key byte at 39.
    const Case cases[] = {
        {"empty", [](std::vector<BYTE>& b) { b.clear(); }, RPC_E_INVALID_OBJREF},
        {"cut by one byte", [](std::vector<BYTE>& b) { b.pop_back(); }, RPC_E_INVALID_OBJREF},
        {"another mark", [](std::vector<BYTE>& b) { b[0] ^= 1; }, RPC_E_INVALID_OBJREF},
        // Bytes of another process (or an earlier run) carry another process mark.
        {"another process", [](std::vector<BYTE>& b) { b[24] ^= 1; }, RPC_E_INVALID_OBJREF},
        {"a key never given", [](std::vector<BYTE>& b) { b[39] ^= 0x80; }, RPC_E_DISCONNECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> bytes = good;
        c.spoil(bytes);
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(Unmarshal(bytes, IID_ICounter, &out), c.expected);
        EXPECT_EQ(out, nullptr);
        // Release refuses the same bytes with the same code; the spoiled key names no entry, so
        // the real entry stays in the table.
        EXPECT_EQ(ReleaseData(bytes), c.expected);
    }
    // The spoiled cases left the real entry in place, so this release still succeeds.
    EXPECT_EQ(ReleaseData(good), S_OK);
    counter->Release();
}

}  // namespace
}  // namespace apartment_test
