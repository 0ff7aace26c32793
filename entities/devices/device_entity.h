// TDeviceEntity (class id 24): the base of every entity that stands for a device or a program. It adds to
// the base entity which actions run when one of its events fires (Event2Action), which entities are
// attached to it (AttachEntityList) and its device number (UniqueID), and the device-number range check.
//
// Stream form of this level: the Event2Action list (when present), this level's with-timestamps flag,
// UniqueID (tag 6), the AttachEntityList, then the timestamps of Event2Action, AttachEntityList and
// UniqueID. The flag stands between the values: a reader must follow this order exactly.
//
// Direct subclasses: the network device (and every device below it), the application, the unit and the
// user. One thread at a time, like every entity.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "entities/devices/attach_entity_list.h"
#include "entities/devices/event2action_list.h"

template <class E>
struct TFieldGroupLevel;

class TDeviceEntity : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassDeviceEntity;
    // UniqueID of a device that has no number.
    static constexpr int32_t kNoUniqueID = -1;

    // Empty lists, UniqueID -1, zero timestamps; none of this level's groups present.
    explicit TDeviceEntity(const GUID& guid, uint32_t entityType = kEntityTypeNone);
    ~TDeviceEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    // Whether UniqueID lies in the range the entity's type allows (see the static form).
    virtual bool IsUniqueIDValid() const;
    // Types 0 and 9 allow 33 to 10000; types 1, 2, 12, 13, 21, 23 and 31 allow 1 to 10000; every other
    // type allows none. -1 is never valid.
    static bool IsUniqueIDValid(int32_t uniqueId, uint32_t entityType);

    const TEvent2ActionList& GetEvent2Action() const { return Event2Action; }
    // The lists themselves, for callers that edit them in place; presence is not touched.
    TEvent2ActionList& GetEvent2Action() { return Event2Action; }
    const TAttachEntityList& GetAttachEntityList() const { return AttachEntityList; }
    TAttachEntityList& GetAttachEntityList() { return AttachEntityList; }
    int32_t GetUniqueID() const { return UniqueID; }

    // Setters mark the group present and store the value (a list: copies of the argument's items, unless
    // it is the entity's own list); the timestamp is not touched, except by SetUniqueID with bStampNow,
    // which stamps the current UTC time.
    void SetEvent2Action(const TEvent2ActionList& list);
    void SetAttachEntityList(const TAttachEntityList& list);
    void SetUniqueID(int32_t uniqueId, bool bStampNow);

    const TDateTime& GetEventActionTimestamp() const { return EventActionTimestamp; }
    const TDateTime& GetAttachListTimestamp() const { return AttachListTimestamp; }
    const TDateTime& GetUniqueIDTimestamp() const { return UniqueIDTimestamp; }
    void SetEventActionTimestamp(TDateTime t) { EventActionTimestamp = t; }
    void SetAttachListTimestamp(TDateTime t) { AttachListTimestamp = t; }
    void SetUniqueIDTimestamp(TDateTime t) { UniqueIDTimestamp = t; }

protected:
    TEvent2ActionList Event2Action;
    TAttachEntityList AttachEntityList;
    int32_t UniqueID = kNoUniqueID;
    TDateTime EventActionTimestamp;
    TDateTime AttachListTimestamp;
    TDateTime UniqueIDTimestamp;

private:
    static const TFieldGroupLevel<TDeviceEntity>& FieldGroups();
};
