// HRESULT values and tests. An HRESULT is a signed 32-bit value; negative means failure.
//
// Contract: SUCCEEDED(hr) is hr >= 0; FAILED(hr) is hr < 0. Codes keep their Windows numbers, since they
// travel in streams and are compared by peers.
#pragma once

#include "platform/base/types.h"

// Both tests cast first, so an unsigned value such as 0x80004005u counts as negative and fails.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define HRESULT_CODE(hr) ((hr)&0xFFFF)
// The facility is the 13 bits above the code, bits 16 to 28.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1fff)
// HRESULT is signed, so the shift copies the sign bit into every bit; masking with 1 keeps the
// result 0 or 1.
#define HRESULT_SEVERITY(hr) (((hr) >> 31) & 0x1)
// Shifting as DWORD keeps sev << 31 out of signed overflow; MAKE_HRESULT(1, FACILITY_WIN32, 5)
// gives 0x80070005, the bits of E_ACCESSDENIED below.
#define MAKE_HRESULT(sev, fac, code)                                                          \
    (static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) | \
                          static_cast<DWORD>(code)))

// Hexadecimal literals above 0x7FFFFFFF are unsigned; this constexpr cast turns them into the
// negative HRESULT with the same bits, so the constants below can be written in hex.
constexpr HRESULT VexaHr(DWORD v) {
    return static_cast<HRESULT>(v);
}

#define FACILITY_NULL 0
#define FACILITY_RPC 1
#define FACILITY_DISPATCH 2
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
#define FACILITY_WINDOWS 8

// Values already zero or negative as an HRESULT pass unchanged, so 0 stays S_OK; any other value
// keeps its low 16 bits under facility 7 with the failure bit set, so 5 becomes 0x80070005.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD x) {
    return static_cast<HRESULT>(x) <= 0
               ? static_cast<HRESULT>(x)
               : static_cast<HRESULT>((x & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// S_FALSE is positive, so SUCCEEDED holds for it as for S_OK; callers that must tell them apart
// have to compare the value.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_UNEXPECTED = VexaHr(0x8000FFFF);
inline constexpr HRESULT E_NOTIMPL = VexaHr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = VexaHr(0x80004002);
inline constexpr HRESULT E_POINTER = VexaHr(0x80004003);
inline constexpr HRESULT E_ABORT = VexaHr(0x80004004);
inline constexpr HRESULT E_FAIL = VexaHr(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = VexaHr(0x80070005);
inline constexpr HRESULT E_HANDLE = VexaHr(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = VexaHr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = VexaHr(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = VexaHr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = VexaHr(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = VexaHr(0x80040154);
inline constexpr HRESULT REGDB_E_READREGDB = VexaHr(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = VexaHr(0x80040151);
inline constexpr HRESULT CO_E_NOTINITIALIZED = VexaHr(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = VexaHr(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = VexaHr(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = VexaHr(0x800401F9);
inline constexpr HRESULT RPC_E_CHANGED_MODE = VexaHr(0x80010106);
inline constexpr HRESULT RPC_E_TOO_LATE = VexaHr(0x80010119);
inline constexpr HRESULT RPC_E_WRONG_THREAD = VexaHr(0x8001010E);
inline constexpr HRESULT RPC_E_DISCONNECTED = VexaHr(0x80010108);
inline constexpr HRESULT RPC_E_SERVERCALL_RETRYLATER = VexaHr(0x8001010A);
inline constexpr HRESULT RPC_E_INVALID_OBJREF = VexaHr(0x8001011D);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = VexaHr(0x8002801D);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = VexaHr(0x80029C4A);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = VexaHr(0x80020005);
inline constexpr HRESULT DISP_E_BADINDEX = VexaHr(0x8002000B);
inline constexpr HRESULT DISP_E_BADVARTYPE = VexaHr(0x80020008);
// The top bit is clear, so SUCCEEDED holds for this code.
inline constexpr HRESULT CO_S_NOTALLINTERFACES = VexaHr(0x00080012);
inline constexpr HRESULT CO_E_OBJISREG = VexaHr(0x800401FB);
