// TResultFactory: creates, clones, streams and releases results and error objects by type id.
//
// Stream form: the stamp 0x0002014F as 4 raw bytes, the type id as an element of tag 3, then the object's
// Stream. Objects are created with new and are the caller's until ReleaseResult.
// - ReadResult gives null when the stamp is wrong or the type id has no class (the bytes read so far stay
//   consumed). An element that cannot be read throws TVexaException; the half-read object is released
//   first, so nothing leaks.
// - WriteResult of a null object writes nothing.
#pragma once

#include <cstdint>

class TMemoryStream;
class TResultBase;
class TTypedStream;

class TResultFactory {
public:
    // A new object of the type with its defaults (type 0: TResult with code 0 and the null entity); null
    // for a type id without a class.
    static TResultBase* CreateResult(uint32_t typeId);
    // A new object of the source's type holding the source's fields; null for a null source.
    static TResultBase* CloneResult(const TResultBase* source);
    static void WriteResult(const TResultBase* result, TMemoryStream& stream);
    static void WriteResultToTypedStream(const TResultBase* result, TTypedStream& stream);
    static TResultBase* ReadResult(TMemoryStream& stream);
    static TResultBase* ReadResultFromTypedStream(TTypedStream& stream);
    // Deletes the object when there is one and clears the pointer; true.
    static bool ReleaseResult(TResultBase*& result);
};
