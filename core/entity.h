// TEntity: the root of every configuration entity (class id 2) and the contract every entity class follows.
//
// An entity has a GUID and field groups; each group has a presence bit in the entity's TFieldMask and,
// for most groups, a UTC timestamp of its last change. Copies of one entity are streamed, merged
// (CopyFrom) and reconciled (the newer timestamp wins, group by group). Every class level declares its
// groups once, as a TFieldGroupLevel (field_group.h), and builds Stream, CopyFrom, Reconcile and CastTo
// from it, so that the levels cannot drift from one another.
//
// One thread at a time; entities are copied, not shared, between threads.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/date_time.h"
#include "core/field_mask.h"
#include "core/streamable.h"
#include "core/string_ex.h"
#include "platform/base/types.h"

class TEventList;
class TSupportedActionList;

template <class E>
struct TFieldGroupLevel;

// Results of TEntity::Reconcile.
inline constexpr uint32_t kReconcileNothing = 0;
inline constexpr uint32_t kReconcileReply = 2;  // the reply holds groups in which this copy is newer

class TEntity : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassEntity;

    // Entity type 254 (none); nothing present.
    explicit TEntity(const GUID& guid);
    // The EntityType group is present unless the type is 254.
    TEntity(const GUID& guid, uint32_t entityType);
    // The source's GUID and mask, then this level's merge of the source's groups.
    TEntity(const TEntity& other);
    TEntity& operator=(const TEntity&) = delete;
    ~TEntity() override = default;

    // Writes or reads: the with-timestamps flag (tag 12; on reading it replaces flags), the mask, the GUID,
    // the present groups and, when the flag is 1, their timestamps. Result true; malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    virtual uint32_t GetIsRunning() const { return static_cast<uint32_t>(IsRunning); }
    // False for the classes that the replicator must skip.
    virtual bool IsReplicated() const { return true; }
    virtual bool IsActionSupported(uint32_t actionId) const;
    virtual bool IsEventSupported(uint32_t eventId) const;
    virtual bool EnumSupportedActions(TSupportedActionList& actions) const;
    virtual bool EnumSupportedEvents(TEventList& events) const;
    // *out = the object seen as the class of classId and true, or null and false. Each level answers its
    // own class id and passes any other to its base.
    virtual bool CastTo(uint32_t classId, void** out);
    virtual TFieldMask& GetFieldMask() { return mask; }
    const TFieldMask& GetFieldMask() const { return mask; }
    // Clears in the mask every bit set in fields; values and timestamps stay. True.
    virtual bool ClearFields(const TFieldMask& fields);
    // Merges every group present in src, with its timestamp, or stamped with the current UTC time when
    // bStampNow is set. src is never written. Groups absent in src are left as they are.
    virtual bool CopyFrom(const TEntity& src, bool bStampNow);
    // For each group present in other: other newer, this copy takes it; this newer, reply receives this
    // copy's group and the result is kReconcileReply; equal timestamps change nothing. reply should be of
    // this object's class; levels it does not have receive nothing.
    virtual uint32_t Reconcile(const TEntity& other, TEntity& reply);
    // The GUID, then CopyFrom(src, false).
    virtual TEntity& Assign(const TEntity& src);

    const GUID& GetGuid() const { return Guid; }
    uint32_t GetEntityType() const { return EntityType; }
    const TStringEx& GetName() const { return Name; }
    const TStringEx& GetDescription() const { return Description; }
    const GUID& GetParentGuid() const { return ParentGuid; }
    const GUID& GetRemoteGuid() const { return RemoteGuid; }
    const GUID& GetApplicationGuid() const { return ApplicationGuid; }

    // Setters store the value and mark the group present; the timestamp is not touched.
    void SetName(const WCHAR* name);
    void SetDescription(const WCHAR* description);
    void SetParentGuid(const GUID& guid);
    void SetRemoteGuid(const GUID& guid);
    void SetApplicationGuid(const GUID& guid);
    void SetIsRunning(int32_t running);
    // The EntityType group is marked present unless the type is 254.
    void SetEntityType(uint32_t entityType);

    const TDateTime& GetNameTimestamp() const { return NameTimestamp; }
    const TDateTime& GetDescriptionTimestamp() const { return DescriptionTimestamp; }
    const TDateTime& GetParentGuidTimestamp() const { return ParentTimestamp; }
    const TDateTime& GetApplicationGuidTimestamp() const { return ApplicationTimestamp; }
    const TDateTime& GetRemoteGuidTimestamp() const { return RemoteTimestamp; }
    const TDateTime& GetIsRunningTimestamp() const { return IsRunningTimestamp; }
    // Timestamp setters store the timestamp only.
    void SetNameTimestamp(TDateTime t) { NameTimestamp = t; }
    void SetDescriptionTimestamp(TDateTime t) { DescriptionTimestamp = t; }
    void SetParentGuidTimestamp(TDateTime t) { ParentTimestamp = t; }
    void SetApplicationGuidTimestamp(TDateTime t) { ApplicationTimestamp = t; }
    void SetRemoteGuidTimestamp(TDateTime t) { RemoteTimestamp = t; }
    void SetIsRunningTimestamp(TDateTime t) { IsRunningTimestamp = t; }

    // Header fields and the six timestamps (status and ticks) equal; a null and an empty text are equal;
    // the mask is not compared.
    bool HeaderEquals(const TEntity& other) const;

protected:
    TStringEx Name;
    TStringEx Description;
    uint32_t EntityType = kEntityTypeNone;
    GUID Guid;
    GUID ParentGuid = GUID_NULL;
    GUID RemoteGuid = GUID_NULL;
    GUID ApplicationGuid = GUID_NULL;
    int32_t IsRunning = 0;
    TFieldMask mask{false};
    TDateTime IsRunningTimestamp;
    TDateTime RemoteTimestamp;
    TDateTime ParentTimestamp;
    TDateTime ApplicationTimestamp;
    TDateTime DescriptionTimestamp;
    TDateTime NameTimestamp;

private:
    bool CopyHeader(const TEntity& src, bool bStampNow);
    static const TFieldGroupLevel<TEntity>& FieldGroups();
};

// The object seen as class E (through CastTo), or null when it is not one.
template <class E>
E* EntityCast(TEntity& entity) {
    void* out = nullptr;
    return entity.CastTo(E::kClassId, &out) ? static_cast<E*>(out) : nullptr;
}
template <class E>
const E* EntityCast(const TEntity& entity) {
    // CastTo only answers a pointer; it changes nothing.
    return EntityCast<E>(const_cast<TEntity&>(entity));
}
