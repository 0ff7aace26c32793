// Proxies of the six DCOM callback interfaces: what another apartment holds for an application's callback
// object (or for a directory object that serves IDCOMArchiver and IDCOMPlayer), each call run on the
// object's apartment thread (platform/com/proxy.h). Blobs pass as they are: the caller waits, so its
// buffer stays valid for the call.
//
// TDCOMArchiverProxy and TDCOMPlayerProxy name the application's archiver and player over DCOM (the
// directory transport's), hence the longer names of the last two here.
//
// The callback module registers the table on its first start and takes it back at its last stop
// (callback_module.h); a program that builds its callback objects without the module registers it itself.
#pragma once

#include "appconn/dcom/dcom_callback_interfaces.h"
#include "platform/com/proxy.h"

class TDCOMAppCallbackProxy final : public com::InterfaceProxy<IDCOMAppCallback> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE SendStatus(const BYTE* status, DWORD size) override {
        return Forward(&IDCOMAppCallback::SendStatus, status, size);
    }
    HRESULT STDMETHODCALLTYPE SendCommand(const BYTE* command, DWORD size) override {
        return Forward(&IDCOMAppCallback::SendCommand, command, size);
    }
};

class TDCOMDeviceCallbackProxy final : public com::InterfaceProxy<IDCOMDeviceCallback> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE SetEntityConfig(const BYTE* entity, DWORD size) override {
        return Forward(&IDCOMDeviceCallback::SetEntityConfig, entity, size);
    }
    HRESULT STDMETHODCALLTYPE StartDevice(GUID device, const BYTE* connection, DWORD size) override {
        return Forward(&IDCOMDeviceCallback::StartDevice, device, connection, size);
    }
    HRESULT STDMETHODCALLTYPE StopDevice(GUID device) override {
        return Forward(&IDCOMDeviceCallback::StopDevice, device);
    }
    HRESULT STDMETHODCALLTYPE DoAction(const BYTE* records, DWORD size) override {
        return Forward(&IDCOMDeviceCallback::DoAction, records, size);
    }
};

class TDCOMConfigCallbackProxy final : public com::InterfaceProxy<IDCOMConfigCallback> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE UpdateEntitiesConfig(const BYTE* entities, DWORD size) override {
        return Forward(&IDCOMConfigCallback::UpdateEntitiesConfig, entities, size);
    }
    HRESULT STDMETHODCALLTYPE InvalidateConfig(GUID entity, const BYTE* fields, DWORD size) override {
        return Forward(&IDCOMConfigCallback::InvalidateConfig, entity, fields, size);
    }
    HRESULT STDMETHODCALLTYPE AddEntity(const BYTE* entities, DWORD size) override {
        return Forward(&IDCOMConfigCallback::AddEntity, entities, size);
    }
    HRESULT STDMETHODCALLTYPE RemoveEntity(const BYTE* guids, DWORD size) override {
        return Forward(&IDCOMConfigCallback::RemoveEntity, guids, size);
    }
};

class TDCOMEventCallbackProxy final : public com::InterfaceProxy<IDCOMEventCallback> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE OnRcvEvent(const BYTE* event, DWORD size) override {
        return Forward(&IDCOMEventCallback::OnRcvEvent, event, size);
    }
};

class TDCOMArchiverInterfaceProxy final : public com::InterfaceProxy<IDCOMArchiver> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE NotifyGuid(GUID guid) override {
        return Forward(&IDCOMArchiver::NotifyGuid, guid);
    }
    HRESULT STDMETHODCALLTYPE QueryEvent(GUID guid, const BYTE* query, DWORD size) override {
        return Forward(&IDCOMArchiver::QueryEvent, guid, query, size);
    }
    HRESULT STDMETHODCALLTYPE QueryMotion(GUID guid, const BYTE* query, DWORD size) override {
        return Forward(&IDCOMArchiver::QueryMotion, guid, query, size);
    }
    HRESULT STDMETHODCALLTYPE QuerySequence(GUID guid, const BYTE* query, DWORD size) override {
        return Forward(&IDCOMArchiver::QuerySequence, guid, query, size);
    }
    HRESULT STDMETHODCALLTYPE OpenSequence(GUID guid, DWORD value, const BYTE* sequence, DWORD sequenceSize,
                                           DWORD flag, const BYTE* connection,
                                           DWORD connectionSize) override {
        return Forward(&IDCOMArchiver::OpenSequence, guid, value, sequence, sequenceSize, flag, connection,
                       connectionSize);
    }
    HRESULT STDMETHODCALLTYPE StreamCommand(GUID first, GUID second, const BYTE* command,
                                            DWORD size) override {
        return Forward(&IDCOMArchiver::StreamCommand, first, second, command, size);
    }
    HRESULT STDMETHODCALLTYPE ExportSequence(GUID guid, DWORD value, const BYTE* sequence, DWORD sequenceSize,
                                             DWORD first, DWORD second, const BYTE* connection,
                                             DWORD connectionSize) override {
        return Forward(&IDCOMArchiver::ExportSequence, guid, value, sequence, sequenceSize, first, second,
                       connection, connectionSize);
    }
    HRESULT STDMETHODCALLTYPE QueryMotion2(GUID guid, const BYTE* query, DWORD size) override {
        return Forward(&IDCOMArchiver::QueryMotion2, guid, query, size);
    }
};

class TDCOMPlayerInterfaceProxy final : public com::InterfaceProxy<IDCOMPlayer> {
public:
    using InterfaceProxy::InterfaceProxy;

    HRESULT STDMETHODCALLTYPE QueryEventResult(GUID first, GUID second, const BYTE* events, DWORD size,
                                               DWORD value) override {
        return Forward(&IDCOMPlayer::QueryEventResult, first, second, events, size, value);
    }
    HRESULT STDMETHODCALLTYPE QuerySequenceResult(GUID first, GUID second, const BYTE* sequences, DWORD size,
                                                  DWORD value) override {
        return Forward(&IDCOMPlayer::QuerySequenceResult, first, second, sequences, size, value);
    }
    HRESULT STDMETHODCALLTYPE OpenSequenceResult(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                 DWORD outcomeSize, const BYTE* connection,
                                                 DWORD connectionSize) override {
        return Forward(&IDCOMPlayer::OpenSequenceResult, first, second, value, outcome, outcomeSize,
                       connection, connectionSize);
    }
    HRESULT STDMETHODCALLTYPE SequenceCompleted(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                DWORD size) override {
        return Forward(&IDCOMPlayer::SequenceCompleted, first, second, value, outcome, size);
    }
    HRESULT STDMETHODCALLTYPE ExportSequenceResult(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                   DWORD outcomeSize, const BYTE* connection,
                                                   DWORD connectionSize) override {
        return Forward(&IDCOMPlayer::ExportSequenceResult, first, second, value, outcome, outcomeSize,
                       connection, connectionSize);
    }
    HRESULT STDMETHODCALLTYPE ExportSequenceCompleted(GUID first, GUID second, DWORD value,
                                                      const BYTE* outcome, DWORD size) override {
        return Forward(&IDCOMPlayer::ExportSequenceCompleted, first, second, value, outcome, size);
    }
};

// Adds and takes back the six rows, and the row of the directory object's IDCOMDirectory
// (dcom_directory_interface_proxy.h), which an application's DCOM transport fetches from the global
// interface table (one table, kept by address).
void RegisterDcomCallbackProxies();
void UnregisterDcomCallbackProxies();
