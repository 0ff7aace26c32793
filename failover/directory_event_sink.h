// TDirectoryEventSink: what a directory connection client (failover/directory_connection_client.h) hands
// on of the directory's configuration callbacks. Twelve operations, each with a default that does nothing,
// in this order; a sink overrides the ones it wants. The first four are the connection object's
// configuration sink (appconn/configuration_sink.h). The client calls only the first, third and fourth:
// EntityConfigChanged once per entity of an update (in list order), EntitiesAdded with a bulk list,
// EntitiesRemoved with the GUIDs of removed entities.
//
// Contract for a sink: the calls arrive on the thread on which the connection delivers the directory's
// callbacks; the arguments are the caller's and live only for the call, so a sink that keeps one copies
// it, and it must not wait for the thread that owns the client (copy and post, nothing more).
//
// The eight operations after the fourth are never called here; their arguments are kept as pointer-sized
// words, since nothing in the module gives them a meaning.
#pragma once

#include <cstdint>

#include "appconn/configuration_sink.h"
#include "platform/base/types.h"

class TDirectoryEventSink : public TConfigurationSink {
public:
    void EntityConfigChanged(const GUID& entity, const TEntity* configuration) override {
        (void)entity;
        (void)configuration;
    }
    void ConfigInvalidated(const GUID& entity, const TFieldMask& fields) override {
        (void)entity;
        (void)fields;
    }
    void EntitiesAdded(const TEntityList& entities) override { (void)entities; }
    void EntitiesRemoved(const TGuidList& entities) override { (void)entities; }
    virtual void Reserved5(uintptr_t) {}
    virtual void Reserved6(uintptr_t) {}
    virtual void Reserved7() {}
    virtual void Reserved8(uintptr_t) {}
    virtual void Reserved9(uintptr_t) {}
    virtual void Reserved10(uintptr_t) {}
    virtual bool Reserved11(uintptr_t) { return false; }
    virtual void Reserved12(uintptr_t, uintptr_t) {}

protected:
    ~TDirectoryEventSink() = default;
};
