// TObjectFactory: builds any streamable object from its class id and reads and writes marshalled objects.
//
// Marshalled object: the stamp 0x0002014F as 4 raw bytes, the class id as one element of tag 3, then the
// object's Stream. The factory keeps no state besides its table of classes: the core classes are built in;
// classes of upper layers are added once at start-up with RegisterClass (the entities library does so in
// RegisterEntityClasses). Ids 2 to 36 are entities, built by TEntityFactory. Any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "core/streamable.h"

class TMemoryStream;

class TObjectFactory {
public:
    using Creator = std::unique_ptr<TStreamable> (*)();

    // A new object of the class with its defaults; null for an id no class answers.
    static std::unique_ptr<TStreamable> CreateObject(uint32_t classId);

    // Appends the marshalled object; its Stream is called with bWrite true and flags.
    static void WriteObject(const TStreamable& object, TMemoryStream& bytes, uint32_t flags);
    static void WriteObjectToTypedStream(const TStreamable& object, TTypedStream& stream, uint32_t flags);

    // Reads a marshalled object. Null when the stamp is wrong (4 bytes consumed) or the class id is
    // unknown (the body stays unread), or when the object's Stream reports failure. A malformed body
    // throws the typed stream's exception; nothing that was built survives.
    static std::unique_ptr<TStreamable> ReadObject(TMemoryStream& bytes);
    static std::unique_ptr<TStreamable> ReadObjectFromTypedStream(TTypedStream& stream);

    // Destroys the object when there is one and empties the pointer; true.
    static bool ReleaseObject(std::unique_ptr<TStreamable>& object);

    // Makes classId buildable (the latest registration of an id wins). False, nothing registered, for an
    // id that is built in, an entity id, or one past the table. Call before other threads use the factory.
    static bool RegisterClass(uint32_t classId, Creator create);
};

// The stamp as 4 raw bytes, written straight into the byte stream; and its check on reading (false when
// other bytes, or fewer than 4, were there; what was there is consumed).
void WriteObjectStamp(TTypedStream& stream);
bool ReadObjectStamp(TTypedStream& stream);
