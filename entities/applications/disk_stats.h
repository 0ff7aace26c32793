// TDiskStats: one disk of an archiver, with its space figures; TDiskStatsList: the archiver's disks, with
// the space figures derived from them. The list is an owned list of class id 0 (core/streamable_list.h):
// it travels only inside the archiver statistics, and a read that fails leaves it empty. One thread at a
// time.
#pragma once

#include <cstdint>

#include "core/streamable_list.h"
#include "core/string_ex.h"

class TDiskStats {
public:
    // Name (tag 15), the three sizes (tag 16 each), Writable, Local, Current (tag 12 each). Flags unused;
    // true. Malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    // Every field equal; a null and an empty name are equal.
    bool operator==(const TDiskStats& other) const;

    // FreeDiskSpace above MinFreeDiskSpace, or 0.
    uint64_t GetAvailableDiskSpace() const {
        return FreeDiskSpace > MinFreeDiskSpace ? FreeDiskSpace - MinFreeDiskSpace : 0;
    }
    // The used share of used plus available space, in percent (see UsedPercentage).
    double GetUsedPercentage() const;

    TStringEx Name;
    uint64_t UsedDiskSpace = 0;
    uint64_t FreeDiskSpace = 0;
    uint64_t MinFreeDiskSpace = 0;
    bool Writable = false;
    bool Local = true;
    bool Current = false;
};

class TDiskStatsList : public TStreamableList<TDiskStats> {
public:
    TDiskStatsList() : TStreamableList<TDiskStats>(0) {}
    TDiskStatsList(const TDiskStatsList& other) = default;
    TDiskStatsList& operator=(const TDiskStatsList& other) {
        Assign(other);
        return *this;
    }

    // Sums over the disks, only the writable ones when writableOnly is set. A sum beyond 64 bits is held
    // at the largest value.
    uint64_t GetTotalUsedDiskSpace(bool writableOnly) const;
    uint64_t GetTotalFreeDiskSpace(bool writableOnly) const;
    uint64_t GetTotalMinFreeDiskSpace(bool writableOnly) const;
    uint64_t GetAvailableDiskSpace(bool writableOnly) const;
    // The used share of the counted disks' used plus available space, in percent (see UsedPercentage).
    double GetUsedPercentage(bool writableOnly) const;
    bool HasWritableDisk() const;

    // The same disks, by value, in the same order.
    bool operator==(const TDiskStatsList& other) const;
};

// A percentage with two decimals: the hundredths (used x 10000 / (used + available), truncated) times
// 0.01 held in single precision, so 5000 hundredths give 49.99999888. 0 when both are 0. Computed in 128
// bits: no size overflows it.
double UsedPercentage(unsigned __int128 used, unsigned __int128 available);
