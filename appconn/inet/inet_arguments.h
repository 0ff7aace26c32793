// The argument block of an INet method call: the whole image of a memory stream (core/memory_stream.h:
// {u32 total length, header included; u32 tag 0}, then the arguments), sent after the 16-bit method ID.
// The arguments follow one another without padding, each one of these elements:
// - a typed value: GUID (tag 8, 16 bytes), u32 (tag 6, 4 bytes), bool (tag 12, 1 byte);
// - the stamp: the four raw bytes 4F 01 02 00 (0x0002014F), not a typed value;
// - an object body: the fields the object's Stream writes (flags as given), no class id;
// - a factory object: the stamp, the class id or kind (tag 3), the body, as the entity, result and command
//   factories write them.
//
// TINetArgumentWriter builds a block in the order of its calls (a stream of initial capacity 512, growing
// as needed). TINetArgumentReader reads one received block in the same order: each read continues where
// the last one stopped; a block whose length word is below its header or passes the bytes received is
// unreadable, and no read goes past the length word (callback_blob.h). A read that fails answers false or
// null and leaves the rest unspecified. One thread at a time per object.
#pragma once

#include <cstdint>

#include "appconn/records/callback_blob.h"
#include "core/memory_stream.h"
#include "core/typed_stream.h"
#include "platform/base/types.h"

class TAppCommand;
class TEntity;
class TResultBase;

class TINetArgumentWriter {
public:
    static constexpr uint32_t kInitialCapacity = 512;

    TINetArgumentWriter() : m_bytes(kInitialCapacity), m_stream(m_bytes) {}
    TINetArgumentWriter(const TINetArgumentWriter&) = delete;
    TINetArgumentWriter& operator=(const TINetArgumentWriter&) = delete;

    TINetArgumentWriter& Guid(const GUID& guid);
    TINetArgumentWriter& Dword(uint32_t value);
    TINetArgumentWriter& Bool(bool value);
    TINetArgumentWriter& Stamp();
    // Object: any class with Stream(TTypedStream&, bool bWrite, uint32_t flags).
    template <class Object>
    TINetArgumentWriter& Body(const Object& object, uint32_t flags = 0) {
        // Writing leaves the object unchanged; Stream serves both directions, hence not const.
        (void)const_cast<Object&>(object).Stream(m_stream, true, flags);  // writing always succeeds
        return *this;
    }
    template <class Object>
    TINetArgumentWriter& Stamped(const Object& object) {
        return Stamp().Body(object, 0);
    }
    // Factory forms; a null result writes nothing.
    TINetArgumentWriter& Entity(const TEntity& entity, uint32_t flags);
    TINetArgumentWriter& Result(const TResultBase* result);
    TINetArgumentWriter& Command(const TAppCommand& command);

    // The block: the stream's whole image, header included.
    const BYTE* GetData() { return m_bytes.GetData(); }
    DWORD GetSize() const { return m_bytes.GetSize(); }

private:
    TMemoryStream m_bytes;
    TTypedStream m_stream;
};

class TINetArgumentReader : public TCallbackBlob {
public:
    TINetArgumentReader(const BYTE* data, DWORD size) : TCallbackBlob(data, size) {}

    [[nodiscard]] bool Guid(GUID& guid);
    [[nodiscard]] bool Dword(uint32_t& value);
    [[nodiscard]] bool Bool(bool& value);
};
