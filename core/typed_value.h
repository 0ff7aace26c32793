// TTypedValue: one element of the typed binary stream, bound to one of the caller's variables. The same
// bound value serves for writing and for reading; it is built on the stack, used once and destroyed.
//
// Wire form of an element: [u8 tag][u32 length, only for the variable-size kinds 9, 10, 11, 15][payload],
// little-endian. The format is not self-describing: the reader's own value gives the width of a fixed
// kind (tags 14 and 16 each serve two widths).
//
// The constructor is chosen by the variable's own type: DWORD/ULONG/UINT are 32-bit here and take tag 3,
// LONG/INT take tag 6; a 64-bit `long` or `unsigned long` takes tag 7 or 16.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Os/debug.h"
#include "platform/base/types.h"

// The kinds of element, by their tag on the wire.
enum : BYTE {
    kTagU8 = 1,
    kTagU16 = 2,
    kTagU32 = 3,
    kTagI8 = 4,
    kTagI16 = 5,
    kTagI32 = 6,
    kTagI64 = 7,  // date-time ticks; also the eight bytes of an OLE DATE
    kTagGuid = 8,
    kTagAnsiText = 9,     // variable: the text with its terminating zero
    kTagBstr = 10,        // variable: 2 x characters + 2 bytes (terminating zero included)
    kTagByteBuffer = 11,  // variable
    kTagBool = 12,
    kTagEnum = 13,      // 4 bytes: the entity type
    kTagDouble = 14,    // 8 bytes; also a two-byte pair
    kTagWideText = 15,  // variable: 2 x characters, no terminator
    kTagU64 = 16,       // 8 bytes; also a 20-byte value
    kTagFloat = 17,
    kTagResultCode = 19,  // 4 bytes
};

class TTypedValue {
public:
    TTypedValue() = default;
    explicit TTypedValue(uint8_t& v) : TTypedValue(kTagU8, &v, 1) {}
    explicit TTypedValue(uint16_t& v) : TTypedValue(kTagU16, &v, 2) {}
    explicit TTypedValue(uint32_t& v) : TTypedValue(kTagU32, &v, 4) {}
    explicit TTypedValue(int8_t& v) : TTypedValue(kTagI8, &v, 1) {}
    explicit TTypedValue(int16_t& v) : TTypedValue(kTagI16, &v, 2) {}
    explicit TTypedValue(int32_t& v) : TTypedValue(kTagI32, &v, 4) {}
    explicit TTypedValue(int64_t& v) : TTypedValue(kTagI64, &v, 8) {}
    explicit TTypedValue(GUID& v) : TTypedValue(kTagGuid, &v, 16) {}
    // A byte other than 0 reads as true (a bool never holds another value).
    explicit TTypedValue(bool& v) : TTypedValue(kTagBool, &v, 1) { boolTarget = &v; }
    explicit TTypedValue(double& v) : TTypedValue(kTagDouble, &v, 8) {}
    explicit TTypedValue(uint64_t& v) : TTypedValue(kTagU64, &v, 8) {}
    explicit TTypedValue(float& v) : TTypedValue(kTagFloat, &v, 4) {}
    virtual ~TTypedValue() = default;

    virtual bool IsType(BYTE t) const { return t == tag; }
    virtual BYTE GetType() const { return tag; }
    // True for the kinds without a length word.
    virtual bool IsFixedSize() const { return true; }
    virtual const void* GetWriteData() const { return data; }
    // Where a read puts GetSize() bytes.
    virtual void* GetReadBuffer() { return boolTarget ? &boolByte : data; }
    virtual uint32_t GetSize() const { return size; }
    // For the variable kinds: prepares the target for a payload of n bytes (the reader has already
    // checked that they are there).
    virtual void SetSize(uint32_t n) { size = n; }
    virtual void BeforeWrite() {}
    virtual void AfterRead() {
        if (boolTarget) *boolTarget = boolByte != 0;
    }

protected:
    TTypedValue(BYTE t, void* d, uint32_t n) : tag(t), size(n), data(d) {}

    BYTE tag = 0;
    uint32_t size = 0;
    void* data = nullptr;

private:
    bool* boolTarget = nullptr;
    BYTE boolByte = 0;
};

// A fixed-size element whose tag the caller chooses: 13 for an entity type (4 bytes), 14 for a two-byte
// pair, 16 for a 20-byte value, 19 for a result code (4 bytes). The width is always the variable's own.
class TEnumValue : public TTypedValue {
public:
    template <class T>
    TEnumValue(T& variable, BYTE t) : TTypedValue(t, &variable, sizeof(T)) {
        static_assert(std::is_trivially_copyable_v<T>);
        static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 20,
                      "no enumeration kind has this width");
        ASSERT((t == kTagEnum && sizeof(T) == 4) || (t == kTagDouble && sizeof(T) == 2) ||
               (t == kTagU64 && sizeof(T) == 20) || (t == kTagResultCode && sizeof(T) == 4));
    }
    ~TEnumValue() override = default;
};
