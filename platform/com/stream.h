// IStream, the byte stream of COM, in the subset its callers here use: reading, writing, seeking and
// setting the size (the slots keep IStream's order; the later ones are not offered).
//
// Contract:
// - Read(buffer, count, read): copies up to count bytes from the position and moves it on; fewer at the
//   end of the stream (S_OK, *read tells how many; read may be null). Write(bytes, count, written): writes
//   at the position, growing the stream as needed, and moves it on.
// - Seek(move, origin, newPosition): from STREAM_SEEK_SET, _CUR or _END; a position past the end is
//   allowed (a later write fills the gap with zeros), one before the start is STG_E_INVALIDFUNCTION.
// - SetSize(size): the stream's size; the position stays.
// A stream is used by one thread at a time.
#pragma once

#include "platform/com/unknown.h"

struct LARGE_INTEGER {
    LONGLONG QuadPart;
};
struct ULARGE_INTEGER {
    ULONGLONG QuadPart;
};

#define STREAM_SEEK_SET 0u
#define STREAM_SEEK_CUR 1u
#define STREAM_SEEK_END 2u

inline constexpr HRESULT STG_E_INVALIDFUNCTION = VexaHr(0x80030001);
inline constexpr HRESULT STG_E_INVALIDPOINTER = VexaHr(0x80030009);
inline constexpr HRESULT STG_E_MEDIUMFULL = VexaHr(0x80030070);

inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IStream = {
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct ISequentialStream : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG count, ULONG* read) = 0;
    virtual HRESULT STDMETHODCALLTYPE Write(const void* bytes, ULONG count, ULONG* written) = 0;

protected:
    ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
    virtual HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) = 0;

protected:
    ~IStream() = default;
};
using LPSTREAM = IStream*;

VEXA_INTERFACE_ID(IStream, IID_IStream);
