/*
 * Wraps a GUID with comparison, text conversion, creation and streaming. Assignments and SetGuid
 * copy only the GUID, while ToString fills the object's own text buffer and returns a pointer into
 * it. Parsing and formatting go through StringFromGUID2 and CLSIDFromString, creation goes through
 * CoCreateGuid, and streaming goes through one TTypedValue element.
 */
#include "core/guid.h"

#include "core/typed_stream.h"
#include "core/typed_value.h"
#include "platform/com/guid.h"

TGuid::TGuid(const WCHAR* source) {
    FromString(source);
}

TGuid& TGuid::operator=(const TGuid& other) {
    value = other.value;
    return *this;
}

TGuid& TGuid::operator=(const GUID& guid) {
    value = guid;
    return *this;
}

TGuid& TGuid::operator=(const WCHAR* source) {
    FromString(source);
    return *this;
}

// Compares the fields as numbers, not as bytes: Data1 0xFF sorts below 0x100 even though its first
// byte in memory is larger.
bool TGuid::operator<(const TGuid& other) const {
    const GUID& a = value;
    const GUID& b = other.value;
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
    return false;
}

bool TGuid::SetGuid(const GUID& guid) {
    value = guid;
    return true;
}

bool TGuid::SetGuid(const TGuid& other) {
    return SetGuid(other.value);
}

const WCHAR* TGuid::ToString() {
    // The text lives in the member, so the returned pointer stays valid until the next ToString or
    // the object's destruction.
    FormatText(text, *this);
    const WCHAR* formatted = text;
    return formatted ? formatted : u"";
}

bool TGuid::FormatText(TStringEx& out, const TGuid& guid) {
    if (guid.IsNull()) {
        TStringEx::CopyText(out, u"");
        return false;
    }
    // The braced form takes 38 characters plus the terminator, which fits within the 40 passed;
    // StringFromGUID2 returns 0 when it cannot write.
    WCHAR buffer[41] = {};
    if (!StringFromGUID2(guid.value, buffer, 40)) return false;
    TStringEx::CopyText(out, buffer);
    return true;
}

bool TGuid::FromString(const WCHAR* source) {
    // Parsing into a local keeps a failed parse from leaving part of a value behind; value becomes
    // the null GUID instead.
    GUID parsed = GUID_NULL;
    if (source && CLSIDFromString(source, &parsed) == S_OK) {
        value = parsed;
        return true;
    }
    value = GUID_NULL;
    return false;
}

bool TGuid::NewGuid() {
    return CoCreateGuid(&value) == S_OK;
}

bool TGuid::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    // Reading fills value through this element; a wrong tag throws before value changes.
    TTypedValue element(value);
    if (bWrite)
        stream.WriteValue(element);
    else
        stream.ReadValue(element);
    return true;
}
