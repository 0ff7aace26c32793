// The six COM interfaces through which a directory connected over DCOM calls an application back (the
// application's callback object, dcom_application_stub.h, implements them). IDCOMArchiver and IDCOMPlayer
// are also the directory object's own interfaces through which an application sends archive requests and
// archive results (the DCOM archiver and player proxies call them).
//
// The slot order below is the peers' and part of the protocol. Arguments are GUIDs by value, 32-bit values
// and blobs; a blob is a byte pointer and its size, and holds one complete memory-stream image (an 8-byte
// header {u32 total length, header included; u32 tag 0}, then the payload; callback_blob.h). Every method
// answers a 32-bit value whose meaning each interface fixes (dcom_application_stub.h).
#pragma once

#include "platform/base/hresult.h"
#include "platform/base/types.h"
#include "platform/com/unknown.h"

inline constexpr IID IID_IDCOMAppCallback = {
    0x0C8AE543, 0x7073, 0x40AD, {0xBC, 0x90, 0x3D, 0x4F, 0xAE, 0x43, 0xF5, 0xD7}};
inline constexpr IID IID_IDCOMDeviceCallback = {
    0x6D33CD65, 0xECEC, 0x4A20, {0x8B, 0x50, 0x45, 0xFA, 0x4A, 0xF1, 0x66, 0x1D}};
inline constexpr IID IID_IDCOMConfigCallback = {
    0x0C8AE543, 0x7073, 0x40AD, {0xBC, 0x90, 0x3D, 0x4F, 0xAE, 0x43, 0xF5, 0xD5}};
inline constexpr IID IID_IDCOMEventCallback = {
    0x0C8AE544, 0x7073, 0x40AD, {0xBC, 0x90, 0x3D, 0x4F, 0xAE, 0x43, 0xF5, 0xD0}};
inline constexpr IID IID_IDCOMArchiver = {
    0x570C0875, 0xFBB5, 0x4527, {0xB8, 0xEB, 0x94, 0xD2, 0xB7, 0x4A, 0xF2, 0x43}};
inline constexpr IID IID_IDCOMPlayer = {
    0x8B6610FC, 0x4467, 0x4B76, {0xB1, 0x85, 0x60, 0x18, 0xAE, 0xC2, 0xB0, 0x48}};

struct IDCOMAppCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SendStatus(const BYTE* status, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendCommand(const BYTE* command, DWORD size) = 0;

protected:
    ~IDCOMAppCallback() = default;
};

struct IDCOMDeviceCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetEntityConfig(const BYTE* entity, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE StartDevice(GUID device, const BYTE* connection, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE StopDevice(GUID device) = 0;
    virtual HRESULT STDMETHODCALLTYPE DoAction(const BYTE* records, DWORD size) = 0;

protected:
    ~IDCOMDeviceCallback() = default;
};

struct IDCOMConfigCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE UpdateEntitiesConfig(const BYTE* entities, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE InvalidateConfig(GUID entity, const BYTE* fields, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddEntity(const BYTE* entities, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveEntity(const BYTE* guids, DWORD size) = 0;

protected:
    ~IDCOMConfigCallback() = default;
};

struct IDCOMEventCallback : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnRcvEvent(const BYTE* event, DWORD size) = 0;

protected:
    ~IDCOMEventCallback() = default;
};

struct IDCOMArchiver : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE NotifyGuid(GUID guid) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryEvent(GUID guid, const BYTE* query, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryMotion(GUID guid, const BYTE* query, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE QuerySequence(GUID guid, const BYTE* query, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenSequence(GUID guid, DWORD value, const BYTE* sequence,
                                                   DWORD sequenceSize, DWORD flag, const BYTE* connection,
                                                   DWORD connectionSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE StreamCommand(GUID first, GUID second, const BYTE* command,
                                                    DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExportSequence(GUID guid, DWORD value, const BYTE* sequence,
                                                     DWORD sequenceSize, DWORD first, DWORD second,
                                                     const BYTE* connection, DWORD connectionSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE QueryMotion2(GUID guid, const BYTE* query, DWORD size) = 0;

protected:
    ~IDCOMArchiver() = default;
};

struct IDCOMPlayer : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryEventResult(GUID first, GUID second, const BYTE* events,
                                                       DWORD size, DWORD value) = 0;
    virtual HRESULT STDMETHODCALLTYPE QuerySequenceResult(GUID first, GUID second, const BYTE* sequences,
                                                          DWORD size, DWORD value) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenSequenceResult(GUID first, GUID second, DWORD value,
                                                         const BYTE* outcome, DWORD outcomeSize,
                                                         const BYTE* connection, DWORD connectionSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE SequenceCompleted(GUID first, GUID second, DWORD value,
                                                        const BYTE* outcome, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExportSequenceResult(GUID first, GUID second, DWORD value,
                                                           const BYTE* outcome, DWORD outcomeSize,
                                                           const BYTE* connection, DWORD connectionSize) = 0;
    virtual HRESULT STDMETHODCALLTYPE ExportSequenceCompleted(GUID first, GUID second, DWORD value,
                                                              const BYTE* outcome, DWORD size) = 0;

protected:
    ~IDCOMPlayer() = default;
};

VEXA_INTERFACE_ID(IDCOMAppCallback, IID_IDCOMAppCallback);
VEXA_INTERFACE_ID(IDCOMDeviceCallback, IID_IDCOMDeviceCallback);
VEXA_INTERFACE_ID(IDCOMConfigCallback, IID_IDCOMConfigCallback);
VEXA_INTERFACE_ID(IDCOMEventCallback, IID_IDCOMEventCallback);
VEXA_INTERFACE_ID(IDCOMArchiver, IID_IDCOMArchiver);
VEXA_INTERFACE_ID(IDCOMPlayer, IID_IDCOMPlayer);
