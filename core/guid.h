// TGuid: a GUID value with equality, the total order of the entity map, the braced text form and the stream
// form (one element of tag 8). The null GUID (16 zero bytes) stands for "no entity" and has the empty text.
// Copies and assignments carry only the 16 bytes; each object computes its own text. One thread at a time.
#pragma once

#include <cstdint>

#include "core/string_ex.h"
#include "platform/base/types.h"

class TTypedStream;

class TGuid {
public:
    TGuid() = default;
    TGuid(const TGuid& other) : value(other.value) {}
    TGuid(const GUID& guid) : value(guid) {}  // NOLINT(google-explicit-constructor)
    // Parses the braced text; the null GUID for a null text or one that does not parse.
    explicit TGuid(const WCHAR* text);
    virtual ~TGuid() = default;

    TGuid& operator=(const TGuid& other);
    TGuid& operator=(const GUID& guid);
    TGuid& operator=(const WCHAR* text);

    bool operator==(const TGuid& other) const { return value == other.value; }
    bool operator==(const GUID& other) const { return value == other; }
    bool operator!=(const TGuid& other) const { return value != other.value; }
    bool operator!=(const GUID& other) const { return value != other; }
    // Data1, Data2, Data3 as unsigned numbers, then the Data4 bytes in order: not the order of the text.
    bool operator<(const TGuid& other) const;

    const GUID* GetGuid() const { return &value; }
    GUID* GetGuid() { return &value; }
    bool SetGuid(const GUID& guid);
    bool SetGuid(const TGuid& other);
    bool IsNull() const { return value == GUID_NULL; }

    // The braced upper-case text, "" for the null GUID; valid until the next call or the object's end.
    const WCHAR* ToString();
    // out = the braced text and true; "" and false for the null GUID.
    static bool FormatText(TStringEx& out, const TGuid& guid);
    // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in either case; on failure, or for a null text, the
    // value becomes the null GUID and the result is false.
    bool FromString(const WCHAR* text);
    // A new random GUID; false (value unchanged) when none can be made.
    bool NewGuid();

    // The 16 bytes as one element of tag 8; true.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

private:
    GUID value = GUID_NULL;
    TStringEx text;
};
