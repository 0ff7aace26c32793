// TPriorityListEntity (class id 25, entity type 19): the fail-over group's directory priority list, one
// entry per directory server, kept in ascending Priority (0 is the primary), and one version for the whole
// list.
//
// Unlike the other entities the list is versioned as a whole: its entries and ListVersion form a single
// field group (bit 16) without a timestamp, and a list with a greater ListVersion replaces an older one
// entirely. ListVersion is an OLE DATE (days since 1899-12-30) holding the UTC time of the last change.
//
// One thread at a time, like every entity; GetUtcNowAsOleDate may be called from any thread.
#pragma once

#include <cstdint>

#include "core/entity.h"
#include "entities/applications/priority_entry.h"
#include "platform/base/types.h"

template <class E>
struct TFieldGroupLevel;

class TPriorityListEntity : public TEntity {
public:
    static constexpr uint32_t kClassId = kClassPriorityListEntity;
    static constexpr uint32_t kEntityType = 19;

    // No entries, ListVersion 0, the list's group absent.
    explicit TPriorityListEntity(const GUID& guid);
    ~TPriorityListEntity() override = default;

    // The base part (timestamps included), then StreamList.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // Only when the list's group is present in the mask (as just written or read): ListVersion (its eight
    // bytes as one element of tag 7), the entry count (tag 6), the entries in order. Reading replaces the
    // entries with the ones read, in stream order (not sorted again); a list part that cannot be read
    // throws the stream's exception and leaves no entries. True.
    virtual bool StreamList(TTypedStream& stream, bool bWrite, uint32_t flags);
    bool CastTo(uint32_t classId, void** out) override;
    // The base merge; then, when src is a priority list holding its group, src's entries replace these.
    // ListVersion becomes src's, or with bStampNow a new stamp later than both lists' versions (src is not
    // written).
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    // The base Reconcile; then, when other is a priority list holding its group: a greater ListVersion
    // there replaces this list; a smaller one gives reply (a priority list) this list and the result
    // kReconcileReply; equal versions change nothing.
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    // In ascending Priority, unless a read installed another order.
    const TPriorityEntryList& GetPriorityList() const { return entries; }
    // Replaces the entries by copies of these, sorted; the group becomes present. True.
    bool SetPriorityList(const TPriorityEntryList& source);
    // Adds one entry and sorts; the group becomes present. True.
    bool AddEntry(const WCHAR* name, const WCHAR* ip, uint32_t port, uint32_t connectionType,
                  uint32_t priority);
    // Removes every entry; the group's presence and ListVersion stay.
    void ClearPriorityList();
    // Stores the version as given; the group becomes present. True.
    bool SetListVersion(double version);
    double GetListVersion() const { return ListVersion; }

    // The current UTC time as an OLE DATE (whole seconds), except that it is always later than every value
    // it returned before in this process: calls within one second step up by the smallest representable
    // amount, so a later change is never stamped at or before an earlier one. Any thread.
    static double GetUtcNowAsOleDate();

private:
    static const TFieldGroupLevel<TPriorityListEntity>& FieldGroups();

    TPriorityEntryList entries;
    double ListVersion = 0.0;
};
