/*
 * Marshals interface pointers by storing the object's stub in a process-wide table under a fresh
 * key, then writing a fixed 40-byte record that names that key to the stream. CoUnmarshalInterface
 * reads and checks the record, looks the key up, and turns the stub into a pointer for the calling
 * thread. CoReleaseMarshalData reads the record and removes the entry. One mutex guards both the
 * key counter and the entries; normal entries go at their first lookup, while table-strong ones
 * stay until released.
 */
#include "platform/com/marshal.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>

#include "platform/com/apartment.h"
#include "platform/com/proxy_manager.h"

namespace {

using com::detail::Stub;

// The marshal data, little-endian: mark, flags, IID, process mark, table key.
constexpr DWORD kMark = 0x494D5856;  // "VXMI"
// Byte offsets: mark 0, flags 4, IID 8, process mark 24, key 32, for 40 bytes in all.
constexpr ULONG kDataSize = 4 + 4 + 16 + 8 + 8;

struct MarshalData {
    DWORD flags;
    IID iid;
    uint64_t process;
    uint64_t key;
};

struct Entry {
    std::shared_ptr<Stub> stub;
    // The marshal flags, checked on lookup to decide whether the entry is consumed.
    DWORD flags;
};

struct MarshalTable {
    std::mutex lock;
    // Keys count up from 1 under the lock, so 0 is never issued and no key is handed out twice.
    uint64_t nextKey = 1;
    std::unordered_map<uint64_t, Entry> entries;
};

// Never destroyed: data may be released while the process exits.
MarshalTable& Table() {
    static MarshalTable& table = *new MarshalTable;
    return table;
}

uint64_t ProcessMark() {
    // Initialised once on first use; two draws of the random device fill the high and low halves,
    // so data from another run is very unlikely to match.
    static const uint64_t mark = [] {
        std::random_device random;
        return (static_cast<uint64_t>(random()) << 32) ^ random();
    }();
    return mark;
}

void Put(BYTE*& at, const void* value, size_t size) {
    std::memcpy(at, value, size);
    at += size;
}
void Take(const BYTE*& at, void* value, size_t size) {
    std::memcpy(value, at, size);
    at += size;
}

HRESULT Write(IStream* stream, const MarshalData& data) {
    BYTE bytes[kDataSize];
    BYTE* at = bytes;
    Put(at, &kMark, 4);
    Put(at, &data.flags, 4);
    Put(at, &data.iid, 16);
    Put(at, &data.process, 8);
    Put(at, &data.key, 8);
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes, kDataSize, &written);
    if (FAILED(hr)) return hr;
    // A short write is reported as a failure, so CoMarshalInterface takes its entry back.
    return written == kDataSize ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT Read(IStream* stream, MarshalData* data) {
    BYTE bytes[kDataSize];
    ULONG read = 0;
    const HRESULT hr = stream->Read(bytes, kDataSize, &read);
    if (FAILED(hr)) return hr;
    // Fewer than 40 bytes, as from an empty or truncated stream, is not marshal data.
    if (read != kDataSize) return RPC_E_INVALID_OBJREF;
    const BYTE* at = bytes;
    DWORD mark = 0;
    Take(at, &mark, 4);
    Take(at, &data->flags, 4);
    Take(at, &data->iid, 16);
    Take(at, &data->process, 8);
    Take(at, &data->key, 8);
    // The mark check refuses bytes that are not marshal data at all; the process check refuses
    // data from another process or run.
    if (mark != kMark || data->process != ProcessMark()) return RPC_E_INVALID_OBJREF;
    return S_OK;
}

// Takes the entry's stub out of the table when `remove`, or copies it; RPC_E_DISCONNECTED when gone.
HRESULT Find(uint64_t key, bool remove, std::shared_ptr<Stub>* stub) {
    MarshalTable& table = Table();
    std::lock_guard hold(table.lock);
    auto found = table.entries.find(key);
    if (found == table.entries.end()) return RPC_E_DISCONNECTED;
    // Normal data is consumed at its first lookup even when remove is false, so it unmarshals
    // exactly once.
    const bool consume = remove || found->second.flags == MSHLFLAGS_NORMAL;
    *stub = consume ? std::move(found->second.stub) : found->second.stub;
    if (consume) table.entries.erase(found);
    return S_OK;
}

}  // namespace

HRESULT CoGetMarshalSizeMax(ULONG* size, REFIID, LPUNKNOWN object, DWORD, LPVOID, DWORD) {
    if (!size || !object) return E_INVALIDARG;
    *size = kDataSize;
    return S_OK;
}

HRESULT CoMarshalInterface(LPSTREAM stream, REFIID iid, LPUNKNOWN object, DWORD, LPVOID, DWORD flags) {
    if (!stream || !object) return E_INVALIDARG;
    // Weak-table flags and any other value are refused before a stub is made, so nothing is stored
    // or written.
    if (flags != MSHLFLAGS_NORMAL && flags != MSHLFLAGS_TABLESTRONG) return E_INVALIDARG;
    std::shared_ptr<Stub> stub;
    HRESULT hr = com::detail::StubFor(object, iid, &stub);
    if (FAILED(hr)) return hr;

    MarshalData data{flags, iid, ProcessMark(), 0};
    MarshalTable& table = Table();
    {
        std::lock_guard hold(table.lock);
        data.key = table.nextKey++;
        // The entry is stored before the bytes are written because the record must carry its key.
        table.entries.emplace(data.key, Entry{stub, flags});
    }
    hr = Write(stream, data);
    if (FAILED(hr)) (void)Find(data.key, true, &stub);  // nobody can name the entry: take it back
    return hr;
}

HRESULT CoUnmarshalInterface(LPSTREAM stream, REFIID iid, LPVOID* out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!stream) return E_INVALIDARG;
    // Checked before anything is read, so a thread outside an apartment leaves the stream position
    // untouched.
    if (com::CurrentApartment() == com::ApartmentKind::kNone) return CO_E_NOTINITIALIZED;
    MarshalData data{};
    HRESULT hr = Read(stream, &data);
    if (FAILED(hr)) return hr;
    std::shared_ptr<Stub> stub;
    // With remove false, table-strong entries stay for further unmarshalling, while normal ones
    // are still consumed by Find.
    hr = Find(data.key, false, &stub);
    if (FAILED(hr)) return hr;
    return com::detail::PointerFor(stub, iid, out);
}

HRESULT CoReleaseMarshalData(LPSTREAM stream) {
    if (!stream) return E_INVALIDARG;
    MarshalData data{};
    HRESULT hr = Read(stream, &data);
    if (FAILED(hr)) return hr;
    std::shared_ptr<Stub> stub;
    return Find(data.key, true, &stub);  // the stub goes here, outside the table's lock
}
