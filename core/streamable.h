// TStreamable: an object that crosses a process, network or disk boundary. It knows its class id and
// writes or reads itself with one Stream operation, field by field in one fixed order, base class first.
#pragma once

#include <cstdint>

#include "core/typed_stream.h"  // kObjectStreamStamp, the stamp that opens a marshalled object

class TStreamable {
public:
    explicit TStreamable(uint32_t classId) : classId(classId) {}
    TStreamable(const TStreamable&) = default;
    virtual ~TStreamable() = default;

    virtual uint32_t GetClassId() const { return classId; }

    // Writes (bWrite true) or reads the object's fields. Writing never changes the object. A read that
    // meets malformed input throws the typed stream's exception, or returns false where a class says so;
    // the object is then in a valid but unspecified state. The meaning of flags belongs to the class.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) = 0;

protected:
    // The class id belongs to the object's class: assignment keeps it.
    TStreamable& operator=(const TStreamable&) { return *this; }
    // Each derived constructor stores its own class id, after its base's.
    void SetClassId(uint32_t id) { classId = id; }

private:
    uint32_t classId;
};
