// TBitMask: a growable set of bits, most significant bit first: bit i is bit 7 - i % 8 of byte i / 8. The
// privilege set of a user and the base of the motion mask. An empty mask has no bytes and both counts 0.
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

class TBitMask {
public:
    TBitMask() = default;
    // As many bits as other, with its bytes (an empty source gives an empty mask).
    TBitMask(const TBitMask& other);
    TBitMask& operator=(const TBitMask&) = delete;
    virtual ~TBitMask() = default;

    // Flips every byte (the spare bits of the last one included).
    virtual void InvertAll();
    // Every byte 0xFF or 0x00; nothing without bytes.
    virtual void SetAll(bool set);
    // Replaces the bytes by ceil(bits / 8) zero bytes. False, the mask left empty, when memory runs out.
    virtual bool Allocate(uint32_t bits);
    // No bytes; both counts 0.
    virtual void Free();
    // Bit index takes bit 0 of value; false (nothing changed) when the index lies past the bytes.
    virtual bool SetBit(uint32_t index, uint8_t value);
    // Bit index; 0 without bytes. An index past the end wraps to the start.
    virtual uint8_t GetBit(uint32_t index) const;

    // destination takes source's bit count and bytes (reallocated when the byte counts differ). Nothing
    // happens when source has no bits or both are one mask.
    static void Copy(TBitMask& destination, const TBitMask& source);

    uint32_t GetBitCount() const { return bitCount; }
    uint32_t GetByteCount() const { return byteCount; }
    // Null without bytes.
    const uint8_t* GetBytes() const { return bytes.get(); }

protected:
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t bitCount = 0;
    uint32_t byteCount = 0;
};
