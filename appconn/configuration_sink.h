// TConfigurationSink: where a connection object (directory_application.h) hands the directory's
// configuration callbacks: an entity's new configuration, an invalidated one, a bulk list of entities and
// the GUIDs of removed ones. The fail-over component's TDirectoryEventSink extends it.
//
// Contract for a sink: the calls arrive on the connection's thread while it dispatches its messages; the
// arguments are the caller's and live only for the call (a sink that keeps one copies it).
#pragma once

#include "platform/base/types.h"

class TEntity;
class TEntityList;
class TFieldMask;
class TGuidList;

class TConfigurationSink {
public:
    // Once per entity of an update, in list order: the entity's GUID and the entity.
    virtual void EntityConfigChanged(const GUID& entity, const TEntity* configuration) = 0;
    virtual void ConfigInvalidated(const GUID& entity, const TFieldMask& fields) = 0;
    virtual void EntitiesAdded(const TEntityList& entities) = 0;
    virtual void EntitiesRemoved(const TGuidList& entities) = 0;

protected:
    ~TConfigurationSink() = default;
};
