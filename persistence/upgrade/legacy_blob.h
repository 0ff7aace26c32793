// The two envelopes in which stores older than 0x000200DE kept objects as one Bin value. Both start with
// the 8-byte memory-stream header (total length, header included; a tag that is not looked at):
// - an object blob then holds a 4-byte version word (skipped unread: blobs of any version read alike) and
//   the object's stream ("Event2Action", "EventAction", "CustomEventList", "CustomActionList");
// - a plain blob holds the object's stream right after the header ("MotionMask" and the PTZ name tables).
// The schema upgrade reads them; nothing else does.
//
// A value that does not parse is refused whole and allocates nothing beyond the bytes stored: a header
// whose length passes the stored bytes, a body cut short, a count or a length past the bytes present.
#pragma once

#include <cstdint>
#include <exception>

#include "core/memory_stream.h"
#include "core/streamable.h"
#include "core/typed_stream.h"
#include "core/vexa_exception.h"
#include "persistence/store/config_store.h"

// Reads object (any class with Stream(stream, bWrite, flags)) from a plain blob: its Stream, read, flags 0.
// False when the bytes do not parse; object is then in a valid but unspecified state.
template <class T>
bool ParsePlainBlob(const void* bytes, uint32_t size, T& object) {
    TMemoryStream message(bytes, size);
    if (!message.IsValid()) return false;
    TTypedStream stream(message);
    try {
        return object.Stream(stream, false, 0);
    } catch (const TVexaException&) {
        return false;
    } catch (const std::exception&) {  // out of memory included: the value is refused, nothing else
        return false;
    }
}

// Reads object from the bytes of an object blob; false when they do not parse (lists are then empty).
bool ParseObjectBlob(const void* bytes, uint32_t size, TStreamable& object);
// Reads the object blob name of folder into object. False when the value cannot be read or does not parse.
bool LoadLegacyBlob(TConfigStore& store, const WCHAR* folder, const WCHAR* name, TStreamable& object);
