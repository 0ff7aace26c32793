// TDCOMApplicationStub: the COM object through which a directory connected over DCOM calls the application
// back. It serves the six interfaces of dcom_callback_interfaces.h; each method rebuilds its arguments from
// their blobs (callback_blob.h) and calls one operation of the application callback interfaces, which in
// DCOM mode are the callback synchronizer's (it copies, posts to the application's thread and returns at
// once). The holder of a connection (callback_holder.h) creates it, marshals it for the directory and
// hands it the synchronizer's interfaces on connect (SetSinks) and nothing on disconnect (ClearSinks).
//
// Contract:
// - QueryInterface: E_POINTER for a null out; otherwise the out pointer is cleared first. IUnknown answers
//   the IDCOMAppCallback pointer (the object's identity); then IDCOMAppCallback, IDCOMDeviceCallback,
//   IDCOMEventCallback, IDCOMConfigCallback, IDCOMPlayer and IDCOMArchiver are searched in that order;
//   any other IID answers E_NOINTERFACE. The reference count is atomic.
// - Answers are part of the protocol with the directory, by interface:
//   application, device, configuration: 0 when the sink answers true, 1 when false or without sink,
//   0x8004000C when a blob cannot be read (StartDevice: 1; SendCommand answers 0 in every case);
//   event: 0 true, 1 false, 0 without sink or when the record cannot be read;
//   archiver: 1 when the sink's result is a success, else 0 (0 without sink or for an unreadable blob);
//   player: always 0.
//   Without its sink a method reads nothing. With an unreadable blob the sink is not called.
// - Objects read through a factory must be of the class the method expects; a blob shorter than its
//   header, or whose length word passes its size, is unreadable (callback_blob.h).
// - SetSinks/ClearSinks run on the connecting thread; the methods may run on any thread (DCOM brings them to
//   the object's apartment thread), since each sink pointer is read and written atomically. A sink handed
//   in must stay alive until ClearSinks.
// - Created by Create (one reference for the caller, null when memory runs out); destroyed by the last
//   Release.
#pragma once

#include <atomic>

#include "appconn/dcom/dcom_callback_interfaces.h"
#include "appconn/interfaces/application_callbacks.h"
#include "platform/com/com_object.h"

class TDCOMApplicationStub final
    : public com::Object<IDCOMAppCallback, IDCOMDeviceCallback, IDCOMEventCallback, IDCOMConfigCallback,
                         IDCOMPlayer, IDCOMArchiver> {
public:
    // Answers of the application, device, configuration and event interfaces.
    static constexpr HRESULT kAnswerTrue = 0;
    static constexpr HRESULT kAnswerFalse = 1;
    static constexpr HRESULT kAnswerUnreadable = VexaHr(0x8004000C);
    // Answers of the archiver interface.
    static constexpr HRESULT kArchiverHandled = 1;
    static constexpr HRESULT kArchiverNotHandled = 0;
    // The answer of the player interface.
    static constexpr HRESULT kPlayerAnswer = 0;

    [[nodiscard]] static TDCOMApplicationStub* Create();

    // The object's identity.
    IUnknown* GetUnknown() { return static_cast<IDCOMAppCallback*>(this); }

    // The six sinks, in the record's order; true.
    bool SetSinks(const TApplicationSinks& sinks);
    // No sink from now on; true.
    bool ClearSinks();
    TApplicationSinks GetSinks() const;

    HRESULT STDMETHODCALLTYPE SendStatus(const BYTE* status, DWORD size) override;
    HRESULT STDMETHODCALLTYPE SendCommand(const BYTE* command, DWORD size) override;

    HRESULT STDMETHODCALLTYPE SetEntityConfig(const BYTE* entity, DWORD size) override;
    HRESULT STDMETHODCALLTYPE StartDevice(GUID device, const BYTE* connection, DWORD size) override;
    HRESULT STDMETHODCALLTYPE StopDevice(GUID device) override;
    HRESULT STDMETHODCALLTYPE DoAction(const BYTE* records, DWORD size) override;

    HRESULT STDMETHODCALLTYPE UpdateEntitiesConfig(const BYTE* entities, DWORD size) override;
    HRESULT STDMETHODCALLTYPE InvalidateConfig(GUID entity, const BYTE* fields, DWORD size) override;
    HRESULT STDMETHODCALLTYPE AddEntity(const BYTE* entities, DWORD size) override;
    HRESULT STDMETHODCALLTYPE RemoveEntity(const BYTE* guids, DWORD size) override;

    HRESULT STDMETHODCALLTYPE OnRcvEvent(const BYTE* event, DWORD size) override;

    HRESULT STDMETHODCALLTYPE NotifyGuid(GUID guid) override;
    HRESULT STDMETHODCALLTYPE QueryEvent(GUID guid, const BYTE* query, DWORD size) override;
    HRESULT STDMETHODCALLTYPE QueryMotion(GUID guid, const BYTE* query, DWORD size) override;
    HRESULT STDMETHODCALLTYPE QuerySequence(GUID guid, const BYTE* query, DWORD size) override;
    HRESULT STDMETHODCALLTYPE OpenSequence(GUID guid, DWORD value, const BYTE* sequence, DWORD sequenceSize,
                                           DWORD flag, const BYTE* connection, DWORD connectionSize) override;
    HRESULT STDMETHODCALLTYPE StreamCommand(GUID first, GUID second, const BYTE* command,
                                            DWORD size) override;
    HRESULT STDMETHODCALLTYPE ExportSequence(GUID guid, DWORD value, const BYTE* sequence, DWORD sequenceSize,
                                             DWORD first, DWORD second, const BYTE* connection,
                                             DWORD connectionSize) override;
    HRESULT STDMETHODCALLTYPE QueryMotion2(GUID guid, const BYTE* query, DWORD size) override;

    HRESULT STDMETHODCALLTYPE QueryEventResult(GUID first, GUID second, const BYTE* events, DWORD size,
                                               DWORD value) override;
    HRESULT STDMETHODCALLTYPE QuerySequenceResult(GUID first, GUID second, const BYTE* sequences, DWORD size,
                                                  DWORD value) override;
    HRESULT STDMETHODCALLTYPE OpenSequenceResult(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                 DWORD outcomeSize, const BYTE* connection,
                                                 DWORD connectionSize) override;
    HRESULT STDMETHODCALLTYPE SequenceCompleted(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                DWORD size) override;
    HRESULT STDMETHODCALLTYPE ExportSequenceResult(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                   DWORD outcomeSize, const BYTE* connection,
                                                   DWORD connectionSize) override;
    HRESULT STDMETHODCALLTYPE ExportSequenceCompleted(GUID first, GUID second, DWORD value,
                                                      const BYTE* outcome, DWORD size) override;

private:
    TDCOMApplicationStub() = default;
    ~TDCOMApplicationStub() override = default;

    std::atomic<TApplicationCallback*> m_application{nullptr};
    std::atomic<TConfigCallback*> m_config{nullptr};
    std::atomic<TDeviceCallback*> m_device{nullptr};
    std::atomic<TArchiverCallback*> m_archiver{nullptr};
    std::atomic<TArchiverResultCallback*> m_archiverResult{nullptr};
    std::atomic<TEventCallback*> m_event{nullptr};
};
