/*
 * A fail-over priority list entity: its entries, kept sorted by priority, and a ListVersion that
 * is an OLE date. Streaming writes the base entity and then a single field group holding the
 * version's raw bits, a count and the entries. A stamped CopyFrom gives the list a new version
 * later than both the old one and the source's. Reconcile keeps whichever side has the higher
 * version and puts ours into the reply when ours is newer. NextStamp keeps one atomic value, so
 * stamps strictly increase across every thread of the process.
 */
#include "entities/applications/priority_list_entity.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>

#include "core/date_time.h"
#include "core/field_group.h"
#include "core/streamable_list.h"

namespace {

// The last version stamp this process handed out.
std::atomic<double> lastStamp{0.0};

// The smallest double above value.
double Above(double value) {
    // The next representable double toward positive infinity, the smallest step that still
    // compares greater.
    return std::nextafter(value, std::numeric_limits<double>::infinity());
}

// The current time as an OLE DATE, but later than every earlier stamp of this process and than each
// finite version in `after`: the clock has whole seconds only, and a change stamped in the same second as
// the version it replaces must still compare newer.
double NextStamp(std::initializer_list<double> after) {
    // Starts at minus infinity, so when no finite version is given only the clock and the last
    // stamp count.
    double floor = -std::numeric_limits<double>::infinity();
    for (double version : after)
        if (std::isfinite(version)) floor = std::max(floor, Above(version));
    const double now = std::max(TDateTime::NowUtc().GetAsOleDate(), floor);
    double last = lastStamp.load();
    double stamp;
    do {
        // If another thread stored a stamp in between, the exchange fails, reloads last and
        // retries, so no two callers get the same stamp; a clock reading equal to last yields
        // Above(last).
        stamp = std::max(now, Above(last));
    } while (!lastStamp.compare_exchange_weak(last, stamp));
    return stamp;
}

void SortByPriority(TPriorityEntryList& entries) {
    // Stable, so that entries of equal priority keep the order they were given in.
    std::stable_sort(entries.begin(), entries.end(), [](const TPriorityEntry& a, const TPriorityEntry& b) {
        return a.Priority < b.Priority;
    });
}

}  // namespace

const TFieldGroupLevel<TPriorityListEntity>& TPriorityListEntity::FieldGroups() {
    // One group for the entries and ListVersion together, without a timestamp or a flag of its own.
    static const TFieldGroup<TPriorityListEntity> groups[] = {{
        TFieldMask::kPriorityListField,
        nullptr,
        [](TPriorityListEntity& list, TTypedStream& stream, bool bWrite, uint32_t) {
            // bit_cast carries the double's exact bits through the 64-bit integer field.
            int64_t versionBytes = std::bit_cast<int64_t>(list.ListVersion);
            if (bWrite) {
                StreamField(stream, versionBytes, true, 0);
                int32_t count = static_cast<int32_t>(list.entries.size());
                // The count is written before the entries so that the reader knows how many
                // follow.
                StreamCount(stream, count, true);
                for (TPriorityEntry& entry : list.entries) entry.Stream(stream, true);
                return;
            }
            // The list is emptied before reading and again on any throw, so a failed read leaves
            // no partial entries; a version read before the failure stays in place.
            list.entries.clear();
            try {
                StreamField(stream, versionBytes, false, 0);
                list.ListVersion = std::bit_cast<double>(versionBytes);
                ReadCountedItems(stream, [&] {
                    TPriorityEntry entry;
                    entry.Stream(stream, false);
                    list.entries.push_back(std::move(entry));
                    return true;
                });
            } catch (...) {
                list.entries.clear();
                throw;
            }
        },
        [](TPriorityListEntity& dst, const TPriorityListEntity& src) {
            // SetPriorityList sorts the entries and marks the group present; the version is then
            // copied as is.
            dst.SetPriorityList(src.entries);
            dst.ListVersion = src.ListVersion;
        },
    }};
    static const TFieldStep form[] = {ValueStep(0)};
    static const TFieldGroupLevel<TPriorityListEntity> level = {groups, form};
    return level;
}

TPriorityListEntity::TPriorityListEntity(const GUID& guid) : TEntity(guid, kEntityType) {
    // The class id is set after the base constructor, which takes only the GUID and the entity
    // type.
    SetClassId(kClassId);
}

bool TPriorityListEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    // The base level's result is ignored; the result of this level's group decides.
    TEntity::Stream(stream, bWrite, flags);
    return StreamList(stream, bWrite, flags);
}

bool TPriorityListEntity::StreamList(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return FieldGroups().Stream(*this, stream, bWrite, flags);
}

bool TPriorityListEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TPriorityListEntity, TEntity>(*this, classId, out);
}

bool TPriorityListEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    // Saved before the copy overwrites ListVersion.
    const double previous = ListVersion;
    const bool result = CopyLevel<TPriorityListEntity, TEntity>(*this, src, bStampNow, FieldGroups());
    const TPriorityListEntity* source = EntityCast<TPriorityListEntity>(src);
    if (bStampNow && source && source->GetFieldMask().HasPriorityListField())
        ListVersion = NextStamp({previous, source->ListVersion});
    return result;
}

uint32_t TPriorityListEntity::Reconcile(const TEntity& other, TEntity& reply) {
    const uint32_t result = TEntity::Reconcile(other, reply);
    const TPriorityListEntity* theirs = EntityCast<TPriorityListEntity>(other);
    if (!theirs || !theirs->GetFieldMask().HasPriorityListField()) return result;
    // Their newer version wins: take their entries and version, and keep the base result.
    if (theirs->ListVersion > ListVersion) {
        SetPriorityList(theirs->entries);
        ListVersion = theirs->ListVersion;
        return result;
    }
    // Ours is newer: send our list and version back in the reply.
    if (theirs->ListVersion < ListVersion) {
        // A reply of another class has no list to receive.
        TPriorityListEntity* replyList = EntityCast<TPriorityListEntity>(reply);
        if (!replyList) return result;
        replyList->SetPriorityList(entries);
        replyList->SetListVersion(ListVersion);
        return kReconcileReply;
    }
    // Equal versions change nothing, even if the entries differ.
    return result;
}

bool TPriorityListEntity::SetPriorityList(const TPriorityEntryList& source) {
    TPriorityEntryList copy = source;  // source may be this list's own entries
    entries = std::move(copy);
    // Sorting after assignment puts entries of equal priority in the order the source gave them.
    SortByPriority(entries);
    GetFieldMask().SetPriorityListField(true);
    return true;
}

bool TPriorityListEntity::AddEntry(const WCHAR* name, const WCHAR* ip, uint32_t port, uint32_t connectionType,
                                   uint32_t priority) {
    TPriorityEntry entry;
    entry.Name = name;
    entry.IP = ip;
    entry.Port = port;
    entry.ConnectionType = connectionType;
    entry.Priority = priority;
    entries.push_back(std::move(entry));
    // The stable sort places a new entry after existing entries of equal priority.
    SortByPriority(entries);
    GetFieldMask().SetPriorityListField(true);
    return true;
}

void TPriorityListEntity::ClearPriorityList() {
    // Leaves the presence bit and ListVersion as they are.
    entries.clear();
}

bool TPriorityListEntity::SetListVersion(double version) {
    ListVersion = version;
    // Setting a version marks the list group present, even when there are no entries.
    GetFieldMask().SetPriorityListField(true);
    return true;
}

double TPriorityListEntity::GetUtcNowAsOleDate() {
    // With no versions given, only the clock and this process's last stamp bound the result.
    return NextStamp({});
}
