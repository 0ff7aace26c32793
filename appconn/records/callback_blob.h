// TCallbackBlob: one blob argument of a DCOM method (a byte pointer and a size holding one complete
// memory-stream image: {u32 total length, header included; u32 tag}, then the payload) and the three
// forms its payload takes:
// - factory: the stamp 0x0002014F, the class id (or result kind) as a tag-3 element, the object's fields;
//   read by the object, entity, result and command factories;
// - stamped: the stamp, then the object's fields (several such objects may follow one another);
// - bare: the object's fields only, read into a freshly built object.
//
// Contract:
// - The blob is copied at construction. A null pointer, a blob shorter than its header, or one whose length
//   word is below the header or passes the size is unreadable: every read then fails. Bytes past the
//   length word are ignored; no read goes beyond it.
// - Every read answers null or false for what cannot be read: a wrong stamp, an unknown class, a typed
//   element that does not decode. Nothing is thrown; a failed read leaves its object unspecified.
// - ReadObject<T> keeps only an object that is a T: a class the factory knows but of another kind is
//   refused like an unknown one.
// - Reads of one blob continue where the previous one stopped (DoAction reads two stamped records).
// - One thread at a time.
//
// The writers build the forms as senders do (the factory forms are the factories' own writers).
#pragma once

#include <functional>
#include <memory>

#include "appconn/records/app_command.h"
#include "core/entity.h"
#include "core/memory_stream.h"
#include "core/object_factory.h"
#include "core/result_base.h"
#include "core/streamable.h"
#include "core/typed_stream.h"
#include "platform/base/types.h"

struct TResultRelease {
    void operator()(TResultBase* result) const;
};
// A result object read from a blob, released through the result factory.
using TResultPointer = std::unique_ptr<TResultBase, TResultRelease>;

class TCallbackBlob {
public:
    TCallbackBlob(const BYTE* data, DWORD size);
    TCallbackBlob(const TCallbackBlob&) = delete;
    TCallbackBlob& operator=(const TCallbackBlob&) = delete;

    bool IsReadable() const { return m_bytes != nullptr; }

    template <class T>
    std::unique_ptr<T> ReadObject() {
        std::unique_ptr<TStreamable> object = ReadAnyObject();
        T* typed = dynamic_cast<T*>(object.get());
        if (!typed) return nullptr;
        (void)object.release();  // now owned as typed
        return std::unique_ptr<T>(typed);
    }
    std::unique_ptr<TEntity> ReadEntity();
    TResultPointer ReadResult();
    std::unique_ptr<TAppCommand> ReadCommand();
    // Object: any class with Stream(TTypedStream&, bool bWrite, uint32_t flags) (records, queries).
    template <class Object>
    [[nodiscard]] bool ReadStamped(Object& object) {
        return ReadFields(true, [&](TTypedStream& stream) { return object.Stream(stream, false, 0); });
    }
    template <class Object>
    [[nodiscard]] bool ReadBare(Object& object) {
        return ReadFields(false, [&](TTypedStream& stream) { return object.Stream(stream, false, 0); });
    }
    // Elements of any other kind, read by read (typed values: the INet argument blocks).
    [[nodiscard]] bool ReadElements(const std::function<bool(TTypedStream&)>& read) {
        return ReadFields(false, read);
    }

private:
    std::unique_ptr<TStreamable> ReadAnyObject();
    // The stamp when stamped, then the fields; false for anything unreadable.
    bool ReadFields(bool stamped, const std::function<bool(TTypedStream&)>& fields);

    std::unique_ptr<TMemoryStream> m_bytes;  // null when unreadable
};

// Appends the stamp and the object's fields (flags 0) to bytes.
template <class Object>
void WriteStampedBlob(TMemoryStream& bytes, const Object& object) {
    TTypedStream stream(bytes);
    WriteObjectStamp(stream);
    // Writing leaves the object unchanged; Stream serves both directions, hence not const.
    (void)const_cast<Object&>(object).Stream(stream, true, 0);  // writing always succeeds
}
// Appends the object's fields (flags 0) to bytes.
template <class Object>
void WriteBareBlob(TMemoryStream& bytes, const Object& object) {
    TTypedStream stream(bytes);
    (void)const_cast<Object&>(object).Stream(stream, true, 0);  // writing always succeeds
}
