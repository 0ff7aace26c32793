// TCallbackHolder: the connection core of an application's connection together with its COM callback
// object (dcom_application_stub.h) and that object's marshalled form, which the application hands to the
// directory when it registers (in its application entity's Interface field) so the directory can call back
// over DCOM. The object exists whatever the transport; only a DCOM connection gives it the synchronizer's
// callback interfaces.
//
// Contract:
// - The constructor creates the callback object in the calling thread's apartment (REQUIRES: a thread in a
//   single-threaded apartment that pumps its messages, for callbacks from other apartments to arrive) and
//   marshals its IUnknown table-strong for another machine. When memory runs out the object is null; when
//   marshalling fails the marshalled bytes are empty (GetMarshaledInterface().GetSize() 0).
// - Connect(mode, sinks, connect option): false without a callback object; otherwise the core's Connect
//   with the sinks and the callback object (connection_core.h), whose answer it is. In DCOM mode the
//   callback object then calls the synchronizer.
// - Disconnect(): false without a callback object; otherwise the core's Disconnect, then the callback
//   object loses its sinks (later calls take their branch without sink); true.
// - The destructor takes the sinks away from the callback object, releases the marshal data and the
//   holder's reference (the object lives on while the directory still holds it), then the core goes.
// - Constructor, Connect, Disconnect and destructor run on the same thread (the connecting thread).
#pragma once

#include <cstdint>

#include "appconn/connection_core.h"
#include "appconn/dcom/dcom_application_stub.h"
#include "core/com/marshaled_interface.h"
#include "platform/com/ref.h"

class TCallbackHolder : public TConnectionCore {
public:
    TCallbackHolder();
    ~TCallbackHolder() override;

    [[nodiscard]] bool Connect(uint32_t mode, const TApplicationSinks& sinks, uint32_t connectOption);
    bool Disconnect();

    // The callback object (null when it could not be created); the holder keeps its reference.
    TDCOMApplicationStub* GetCallbackObject() const { return m_callbackObject.get(); }
    // The marshalled bytes the directory unmarshals to reach the callback object.
    const TMarshaledInterface& GetMarshaledInterface() const { return m_marshaled; }

private:
    com::Ref<TDCOMApplicationStub> m_callbackObject;
    TMarshaledInterface m_marshaled;
};
