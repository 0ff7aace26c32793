// TMemoryStream: a growable byte buffer that starts with an 8-byte little-endian header {u32 total length,
// header included; u32 tag}, written at its end and read from a cursor that starts at offset 8.
//
// After every write at least one byte of the buffer is free. Reading never moves data, never shrinks the
// buffer and never changes the header. A received image whose header does not fit the bytes handed in is
// refused: the stream is then empty (length 8, tag 0) and IsValid() is false. One thread at a time.
#pragma once

#include <cstdint>

class TMemoryStream {
public:
    // An empty stream with room for n payload bytes (capacity n + 8).
    explicit TMemoryStream(uint32_t n);
    // A complete received image of n bytes, header included.
    TMemoryStream(const void* bytes, uint32_t n);
    TMemoryStream(const TMemoryStream& other);
    TMemoryStream& operator=(const TMemoryStream&) = delete;
    virtual ~TMemoryStream();

    // Appends n bytes; *written (when given) is n. True when n > 0. Fails, writing nothing, only when the
    // total length would pass 4 GiB.
    virtual bool Write(const void* data, uint32_t n, uint32_t* written);
    // Copies up to n bytes from the read position; *read (when given) is the count. False when none.
    virtual bool Read(void* out, uint32_t n, uint32_t* read);
    virtual uint8_t* GetData();
    virtual uint32_t GetSize() const;
    virtual uint32_t GetTag() const;
    virtual void SetTag(uint32_t tag);
    virtual void Reset();
    virtual uint8_t* GetPayload();
    virtual uint32_t GetPayloadSize() const;

    // False when the stream was built from an image that was refused.
    bool IsValid() const { return valid; }
    uint32_t GetCapacity() const { return capacity; }
    uint32_t GetReadPosition() const { return readPosition; }
    // Bytes written and not yet read: what a reader may still take, whatever the header says.
    uint32_t GetRemaining() const { return writePosition - readPosition; }

    // Doubles the capacity, keeping the bytes.
    void Grow();

    static constexpr uint32_t kHeaderSize = 8;

private:
    void MakeEmpty(uint32_t cap);
    void PutWord(uint32_t offset, uint32_t value);
    uint32_t GetWord(uint32_t offset) const;

    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t writePosition = 0;
    uint32_t readPosition = 0;
    bool valid = true;
};
