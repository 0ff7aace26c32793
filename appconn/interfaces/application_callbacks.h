// The six interfaces through which the directory calls an application back, and TApplicationSinks, the
// record of the six sink objects an application hands to its connection.
//
// The callback synchronizer (vexa_app_synchronizer.h) implements all six: it receives the directory's
// calls on the transport's threads and runs them on the application's thread, on the application's own
// sinks, which implement the same interfaces. Each operation is named after the application method of the
// network protocol that carries it ("INETAPP_APPMETHOD_" and the operation's name in upper case);
// NotifyGuid and QueryMotion2 arrive only over DCOM, GetCapabilities over neither. Arguments are the
// caller's: a sink that keeps one copies it.
//
// Interfaces without a virtual destructor are never deleted through themselves.
#pragma once

#include <cstdint>

#include "core/capabilities.h"
#include "core/guid.h"
#include "core/result.h"
#include "platform/base/types.h"

class TAppCommand;
class TConnectionInfo;
class TEntity;
class TEntityList;
class TEventActionRecord;
class TEventActionRecordList;
class TEventDescriptor;
class TEventQuery;
class TFieldMask;
class TGuidList;
class TMotionQuery;
class TResultBase;
class TSequenceQuery;
class TStreamCommand;
class TVideoSequence;
class TVideoSequenceList;

class TApplicationCallback {
public:
    virtual ~TApplicationCallback() = default;

    virtual bool SendCommand(const TAppCommand& command) = 0;
    virtual bool SendStatus(const TResultBase& status) = 0;
    // Bit mask of the callback interfaces the application serves.
    virtual uint8_t GetSupportedInterface() = 0;
    // Every bit clear unless an application says otherwise.
    virtual TCapabilities GetCapabilities() { return TCapabilities(false); }
    virtual bool DoAction(const TEventDescriptor& event, const TEventActionRecord& action) = 0;
};

class TConfigCallback {
public:
    virtual bool InvalidateConfig(TGuid entity, const TFieldMask& fields) = 0;
    virtual bool UpdateEntitiesConfig(const TEntityList& entities) = 0;
    virtual bool AddEntity(const TEntityList& entities) = 0;
    virtual bool RemoveEntity(const TGuidList& entities) = 0;

protected:
    ~TConfigCallback() = default;
};

class TDeviceCallback {
public:
    virtual bool SetEntityConfig(const TEntity& entity) = 0;
    virtual bool StartDevice(TGuid device, const TConnectionInfo& connection) = 0;
    virtual bool StopDevice(TGuid device) = 0;

protected:
    ~TDeviceCallback() = default;
};

class TEventCallback {
public:
    virtual ~TEventCallback() = default;

    virtual bool OnRcvEvent(const TEventActionRecord& event) = 0;
};

// Archive requests that the directory passes to an archiving application.
class TArchiverCallback {
public:
    virtual TResult NotifyGuid(const GUID& guid) = 0;
    virtual TResult QueryEvent(const GUID& guid, const TEventQuery& query) = 0;
    virtual TResult QueryMotion(const GUID& guid, const TMotionQuery& query) = 0;
    virtual TResult QuerySequence(const GUID& guid, const TSequenceQuery& query) = 0;
    virtual TResult OpenSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence,
                                 uint32_t flag, const TConnectionInfo& connection) = 0;
    virtual TResult StreamCommand(const GUID& first, const GUID& second, const TStreamCommand& command) = 0;
    virtual TResult ExportSequence(const GUID& guid, uint32_t value, const TVideoSequence& sequence,
                                   uint32_t first, uint32_t second, const TConnectionInfo& connection) = 0;
    virtual TResult QueryMotion2(const GUID& guid, const TMotionQuery& query) = 0;

protected:
    ~TArchiverCallback() = default;
};

// Answers to archive requests, passed to the application that asked.
class TArchiverResultCallback {
public:
    virtual bool QueryEventResult(const GUID& first, const GUID& second, const TEventActionRecordList& events,
                                  uint32_t value) = 0;
    virtual bool QuerySequenceResult(const GUID& first, const GUID& second,
                                     const TVideoSequenceList& sequences, uint32_t value) = 0;
    virtual bool SequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                   const TResultBase* outcome) = 0;
    virtual bool ExportSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                      const TResultBase* outcome, const TConnectionInfo& connection) = 0;
    virtual bool ExportSequenceCompleted(const GUID& first, const GUID& second, uint32_t value,
                                         const TResultBase* outcome) = 0;
    virtual bool OpenSequenceResult(const GUID& first, const GUID& second, uint32_t value,
                                    const TResultBase* outcome, const TConnectionInfo& connection) = 0;

protected:
    ~TArchiverResultCallback() = default;
};

// The six sinks of an application, in this order; any may be null. Travels by value; its holder does not
// own the sinks.
struct TApplicationSinks {
    TApplicationCallback* application = nullptr;
    TConfigCallback* config = nullptr;
    TDeviceCallback* device = nullptr;
    TArchiverCallback* archiver = nullptr;
    TArchiverResultCallback* archiverResult = nullptr;
    TEventCallback* event = nullptr;
};
