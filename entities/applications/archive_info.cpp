/*
 * Streams one archive period field by field and answers lookups and overlap questions over a list
 * of such periods. Every period comparison goes through PeriodsOverlap, which compares raw ticks
 * and ignores each date-time's status. Find returns the first entry of a GUID, and the
 * list-against-list Overlaps uses it, so only that first entry per encoder is ever compared.
 */
#include "entities/applications/archive_info.h"

#include <algorithm>

#include "core/stream_field.h"

namespace {

// P overlaps Q when P starts within Q or Q starts within P; both ends are included.
bool PeriodsOverlap(const TDateTime& pStart, const TDateTime& pEnd, const TDateTime& qStart,
                    const TDateTime& qEnd) {
    // The first clause covers Q starting inside P and the second covers P starting inside Q. For
    // example, P 200..250 against Q 100..200 fails the first clause (200 <= 100 is false) but
    // passes the second (200 >= 100 and 200 <= 200). P 50..100 passes the first clause because 100
    // >= 100.
    return (pStart.ticks <= qStart.ticks && pEnd.ticks >= qStart.ticks) ||
           (pStart.ticks >= qStart.ticks && pStart.ticks <= qEnd.ticks);
}

}  // namespace

// The name is streamed before the GUID even though the members are declared the other way round.
// Changing this order changes the stream form.
bool TArchiveInfo::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, EncoderName, bWrite, 0);
    StreamField(stream, EncoderGuid, bWrite, 0);
    StreamField(stream, StartDatetime, bWrite, 0);
    StreamField(stream, EndDatetime, bWrite, 0);
    return true;
}

bool TArchiveInfo::operator==(const TArchiveInfo& other) const {
    return EncoderGuid == other.EncoderGuid && EncoderName.Equals(other.EncoderName) &&
           StartDatetime == other.StartDatetime && EndDatetime == other.EndDatetime;
}

// A linear scan in insertion order where the first match wins, so later entries of the same
// encoder are never returned.
const TArchiveInfo* TArchiveInfoList::Find(const TGuid& encoder) const {
    for (const auto& entry : items)
        if (entry->EncoderGuid == encoder) return entry.get();
    return nullptr;
}

// The test's three entries for two encoders give a count of two, so a repeated GUID ends up in the
// list only once.
TGuidList TArchiveInfoList::GetEncoderGuids() const {
    TGuidList guids;
    for (const auto& entry : items) guids.Add(*entry->EncoderGuid.GetGuid());
    return guids;
}

bool TArchiveInfoList::Overlaps(const TArchiveInfoList& other) const {
    // x comes from other and y is this list's first entry for x's encoder. When there is no such
    // entry, x cannot overlap.
    return std::any_of(other.items.begin(), other.items.end(), [&](const auto& x) {
        const TArchiveInfo* y = Find(x->EncoderGuid);
        return y && PeriodsOverlap(x->StartDatetime, x->EndDatetime, y->StartDatetime, y->EndDatetime);
    });
}

bool TArchiveInfoList::Overlaps(const TDateTime& from, const TDateTime& to) const {
    return std::any_of(items.begin(), items.end(), [&](const auto& e) {
        return PeriodsOverlap(from, to, e->StartDatetime, e->EndDatetime);
    });
}

bool TArchiveInfoList::operator==(const TArchiveInfoList& other) const {
    // The four-iterator form also requires equal lengths. The lambda compares the pointed-to
    // entries, not the owning pointers.
    return std::equal(items.begin(), items.end(), other.items.begin(), other.items.end(),
                      [](const auto& a, const auto& b) { return *a == *b; });
}
