// The variable-size elements of the typed stream: a 32-bit length word precedes their payload. Each is
// built either around the caller's data, for writing, or empty, for reading; a read allocates once, for
// a length the reader has already found to be present in the stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "core/typed_value.h"
#include "platform/com/owned_bstr.h"

class TStringEx;

// The kinds whose read fills a buffer of their own (tags 9 and 11). The buffer always ends in one zero
// element past the payload.
template <class T, BYTE Tag>
class TOwnedBufferValue : public TTypedValue {
public:
    TOwnedBufferValue& operator=(const TOwnedBufferValue&) = delete;

    bool IsFixedSize() const override { return false; }
    void* GetReadBuffer() override { return buffer.get(); }
    void SetSize(uint32_t n) override {
        buffer.reset();
        size = n;
        if (n) buffer = TerminatedCopy(nullptr, n);
    }
    // What a read filled (GetSize() bytes); null when the payload was empty.
    const T* GetData() const { return buffer.get(); }

protected:
    TOwnedBufferValue() : TTypedValue(Tag, nullptr, 0) {}
    TOwnedBufferValue(const void* source, uint32_t n) : TTypedValue(Tag, const_cast<void*>(source), n) {}
    TOwnedBufferValue(const TOwnedBufferValue& other) : TTypedValue(other) {
        if (other.buffer) buffer = TerminatedCopy(other.buffer.get(), other.size);
    }

private:
    static std::unique_ptr<T[]> TerminatedCopy(const void* source, uint32_t n) {
        std::unique_ptr<T[]> copy(new T[static_cast<size_t>(n) + 1]);
        if (source) std::memcpy(copy.get(), source, n);
        copy[n] = 0;
        return copy;
    }

    std::unique_ptr<T[]> buffer;
};

// Tag 9: ANSI text including its terminating zero. A read text is terminated even when the payload lacked
// its own zero.
class TAnsiStringValue : public TOwnedBufferValue<char, kTagAnsiText> {
public:
    // Empty, for reading.
    TAnsiStringValue() = default;
    // For writing: the text and its terminator, or nothing for a null text. The text must outlive the value.
    explicit TAnsiStringValue(const char* text);
    TAnsiStringValue(const TAnsiStringValue& other) = default;
};

// Tag 11: a byte buffer.
class TByteBufferValue : public TOwnedBufferValue<BYTE, kTagByteBuffer> {
public:
    TByteBufferValue() = default;
    // For writing: count bytes at bytes, which must outlive the value.
    TByteBufferValue(const void* bytes, uint32_t count);
    TByteBufferValue(const TByteBufferValue& other) = default;
};

// Tag 10: a BSTR with its terminating zero on the wire (2 x characters + 2 bytes). A null BSTR is written
// as the empty text. A read gives the characters sent without the writer's terminator, so a text keeps its
// length however often it travels.
class TBstrValue : public TTypedValue {
public:
    TBstrValue();
    // For writing; the BSTR must outlive the value and stays the caller's.
    explicit TBstrValue(BSTR text);
    TBstrValue(const TBstrValue&) = delete;
    TBstrValue& operator=(const TBstrValue&) = delete;
    ~TBstrValue() override;

    bool IsFixedSize() const override { return false; }
    void* GetReadBuffer() override { return own.get(); }
    void SetSize(uint32_t n) override;
    void AfterRead() override;
    // The BSTR a read made; it stays owned by the value.
    BSTR GetData() const { return own.get(); }
    // Hands the BSTR a read made to the caller, who frees it with SysFreeString.
    BSTR Detach();

private:
    com::Bstr own;
};

// Tag 15: UTF-16 text without terminator, bound to a string object. A read resizes the bound string and
// fills it in place; an odd byte count drops the last byte (it is consumed, never stored).
class TWideStringValue : public TTypedValue {
public:
    explicit TWideStringValue(TStringEx& text);
    ~TWideStringValue() override = default;

    bool IsFixedSize() const override { return false; }
    void* GetReadBuffer() override { return data; }
    void SetSize(uint32_t n) override;
    void AfterRead() override;

private:
    TStringEx* bound;
};
