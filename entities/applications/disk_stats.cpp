/*
 * Streams and compares disk statistics and derives the list's totals. Each total sums one per-disk
 * size in 128 bits over all the disks or only the writable ones, and Held then clamps the sum to
 * 64 bits. The list's percentage instead passes the two unclamped 128-bit sums to UsedPercentage,
 * so it stays exact even where the totals are clamped.
 */
#include "entities/applications/disk_stats.h"

#include <algorithm>
#include <limits>

#include "core/stream_field.h"

namespace {

// The sum of one size over the counted disks, in 128 bits.
unsigned __int128 Sum(const TDiskStatsList& list, bool writableOnly, uint64_t (*size)(const TDiskStats&)) {
    // 128 bits hold the sum of up to 2^64 disks of maximum size, so the running total cannot wrap.
    unsigned __int128 total = 0;
    for (const auto& disk : list.GetItems())
        if (!writableOnly || disk->Writable) total += size(*disk);
    return total;
}

// Clamps rather than truncates: two disks of 2^63 bytes each sum to 2^64 and give 2^64-1.
uint64_t Held(unsigned __int128 total) {
    return static_cast<uint64_t>(std::min<unsigned __int128>(total, std::numeric_limits<uint64_t>::max()));
}

// These accessors are passed as function pointers, so a single Sum serves all four totals.
uint64_t Used(const TDiskStats& disk) {
    return disk.UsedDiskSpace;
}
uint64_t Free(const TDiskStats& disk) {
    return disk.FreeDiskSpace;
}
uint64_t MinFree(const TDiskStats& disk) {
    return disk.MinFreeDiskSpace;
}
// A disk whose free space is at or below its minimum adds 0 here, not a wrapped negative.
uint64_t Available(const TDiskStats& disk) {
    return disk.GetAvailableDiskSpace();
}

}  // namespace

double UsedPercentage(unsigned __int128 used, unsigned __int128 available) {
    const unsigned __int128 total = used + available;
    // Both zero, for example for an empty list or for no counted disks, would divide by zero.
    if (total == 0) return 0.0;
    // Truncates to whole hundredths: used 1 and available 2 give 10000 / 3 = 3333, which becomes
    // about 33.33.
    const auto hundredths = static_cast<uint64_t>(used * 10000 / total);
    // The factor is rounded to float first, and the exact digits of every result depend on that
    // cast.
    return static_cast<double>(hundredths) * static_cast<double>(0.01f);
}

// The fields go in this order, and a reader must follow the same order.
bool TDiskStats::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Name, bWrite, 0);
    StreamField(stream, UsedDiskSpace, bWrite, 0);
    StreamField(stream, FreeDiskSpace, bWrite, 0);
    StreamField(stream, MinFreeDiskSpace, bWrite, 0);
    StreamField(stream, Writable, bWrite, 0);
    StreamField(stream, Local, bWrite, 0);
    StreamField(stream, Current, bWrite, 0);
    return true;
}

bool TDiskStats::operator==(const TDiskStats& other) const {
    return Name.Equals(other.Name) && UsedDiskSpace == other.UsedDiskSpace &&
           FreeDiskSpace == other.FreeDiskSpace && MinFreeDiskSpace == other.MinFreeDiskSpace &&
           Writable == other.Writable && Local == other.Local && Current == other.Current;
}

double TDiskStats::GetUsedPercentage() const {
    return UsedPercentage(UsedDiskSpace, GetAvailableDiskSpace());
}

uint64_t TDiskStatsList::GetTotalUsedDiskSpace(bool writableOnly) const {
    return Held(Sum(*this, writableOnly, &Used));
}
uint64_t TDiskStatsList::GetTotalFreeDiskSpace(bool writableOnly) const {
    return Held(Sum(*this, writableOnly, &Free));
}
uint64_t TDiskStatsList::GetTotalMinFreeDiskSpace(bool writableOnly) const {
    return Held(Sum(*this, writableOnly, &MinFree));
}
uint64_t TDiskStatsList::GetAvailableDiskSpace(bool writableOnly) const {
    return Held(Sum(*this, writableOnly, &Available));
}

double TDiskStatsList::GetUsedPercentage(bool writableOnly) const {
    // Both sums are computed unclamped, so the ratio is right even when the 64-bit totals would be
    // held at the maximum.
    return UsedPercentage(Sum(*this, writableOnly, &Used), Sum(*this, writableOnly, &Available));
}

bool TDiskStatsList::HasWritableDisk() const {
    // An empty list has no writable disk.
    return std::any_of(items.begin(), items.end(), [](const auto& disk) { return disk->Writable; });
}

bool TDiskStatsList::operator==(const TDiskStatsList& other) const {
    // The four-iterator form also compares lengths, and it compares the pointed-to disks, not the
    // pointers.
    return std::equal(items.begin(), items.end(), other.items.begin(), other.items.end(),
                      [](const auto& a, const auto& b) { return *a == *b; });
}
