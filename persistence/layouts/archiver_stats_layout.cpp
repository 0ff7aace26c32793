// The archiver statistics below a folder: "LastUpdate", "DurationStart", "DurationStop" (8-byte ticks),
// "TotalDuration" (8-byte span ticks), the four counts and "BandwidthEstimation", and the disks in
// "DiskStatsList": one folder per disk numbered from 1, holding "Name", "UsedDiskSpace", "FreeDiskSpace",
// "MinFreeDiskSpace" (8 bytes each), "Writable", "Local" and "Current".
#include <memory>

#include "entities/applications/archiver_stats.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kLastUpdateValue = u"LastUpdate";
constexpr const WCHAR* kDurationStartValue = u"DurationStart";
constexpr const WCHAR* kDurationStopValue = u"DurationStop";
constexpr const WCHAR* kTotalDurationValue = u"TotalDuration";
constexpr const WCHAR* kLiveEncodersValue = u"LiveEncoders";
constexpr const WCHAR* kArchivingEncodersValue = u"ArchivingEncoders";
constexpr const WCHAR* kArchivedEncodersValue = u"ArchivedEncoders";
constexpr const WCHAR* kLiveDecodersValue = u"LiveDecoders";
constexpr const WCHAR* kBandwidthEstimationValue = u"BandwidthEstimation";
// The disk list is a subfolder of the stats folder, and load and save both reach it through
// JoinFolder with this name, so they agree on where it sits.
constexpr const WCHAR* kDiskStatsListFolder = u"DiskStatsList";
constexpr const WCHAR* kNameValue = u"Name";
constexpr const WCHAR* kUsedDiskSpaceValue = u"UsedDiskSpace";
constexpr const WCHAR* kFreeDiskSpaceValue = u"FreeDiskSpace";
constexpr const WCHAR* kMinFreeDiskSpaceValue = u"MinFreeDiskSpace";
constexpr const WCHAR* kWritableValue = u"Writable";
constexpr const WCHAR* kLocalValue = u"Local";
constexpr const WCHAR* kCurrentValue = u"Current";

// The counts, stored as dwords.
struct TCountValue {
    const WCHAR* name;
    // A pointer to member lets one loop in load and one in save handle all four counts; a new
    // count needs only a row in kCounts and its member.
    int32_t TArchiverStats::*field;
};
// Load and save walk this same table, so each count's value name and its field stay paired on both
// sides.
constexpr TCountValue kCounts[] = {
    {kLiveEncodersValue, &TArchiverStats::LiveEncoders},
    {kArchivingEncodersValue, &TArchiverStats::ArchivingEncoders},
    {kArchivedEncodersValue, &TArchiverStats::ArchivedEncoders},
    {kLiveDecodersValue, &TArchiverStats::LiveDecoders},
};

}  // namespace

bool TEntityConfigSerializer::LoadArchiverStats(TConfigStore& store, const WCHAR* folder,
                                                TArchiverStats& stats) {
    // reads(...) gives back the wrapped call's result, so it can gate an assignment; a failed read
    // does not stop the later ones, it only makes Ok() false.
    TStoreWrites reads;  // every value read
    reads(GetTimestamp(store, folder, kLastUpdateValue, stats.LastUpdate));
    reads(GetTimestamp(store, folder, kDurationStartValue, stats.DurationStart));
    reads(GetTimestamp(store, folder, kDurationStopValue, stats.DurationStop));
    uint64_t span = 0;
    // TotalDuration is marked Valid only when the qword is present; otherwise its status and ticks
    // stay as the caller left them.
    if (reads(GetQword(store, folder, kTotalDurationValue, span))) {
        stats.TotalDuration.status = TTimeStatus::Valid;
        // The cast undoes the one in save: a span of -1 ticks is stored as 0xFFFFFFFFFFFFFFFF and
        // read back as -1.
        stats.TotalDuration.ticks = static_cast<int64_t>(span);
    }
    for (const TCountValue& count : kCounts) {
        uint32_t value = 0;
        // A count stored as 0xFFFFFFFF comes back as -1; a missing count leaves the field
        // unchanged.
        if (reads(store.GetDword(folder, count.name, &value)))
            stats.*count.field = static_cast<int32_t>(value);
    }
    reads(store.GetDword(folder, kBandwidthEstimationValue, &stats.BandwidthEstimation));
    // A disk list that cannot be listed or read in full makes the whole load report failure,
    // though the disks already appended stay in the list.
    reads(LoadDiskStatsList(store, JoinFolder(folder, kDiskStatsListFolder), stats.DiskStatsList));
    return reads.Ok();
}

bool TEntityConfigSerializer::SaveArchiverStats(TConfigStore& store, const WCHAR* folder,
                                                const TArchiverStats& stats) {
    // Every value is written whatever the entity's field mask, and one failed write does not stop
    // the rest.
    TStoreWrites writes;
    writes(SetTimestamp(store, folder, kLastUpdateValue, stats.LastUpdate));
    writes(SetTimestamp(store, folder, kDurationStartValue, stats.DurationStart));
    writes(SetTimestamp(store, folder, kDurationStopValue, stats.DurationStop));
    // Only the ticks are stored, not the status, so whatever is saved here loads back marked
    // Valid.
    writes(SetQword(store, folder, kTotalDurationValue, static_cast<uint64_t>(stats.TotalDuration.ticks)));
    for (const TCountValue& count : kCounts)
        writes(store.SetDword(folder, count.name, static_cast<uint32_t>(stats.*count.field)));
    writes(store.SetDword(folder, kBandwidthEstimationValue, stats.BandwidthEstimation));
    writes(SaveDiskStatsList(store, JoinFolder(folder, kDiskStatsListFolder), stats.DiskStatsList));
    return writes.Ok();
}

bool TEntityConfigSerializer::LoadDiskStatsList(TConfigStore& store, const WCHAR* folder,
                                                TDiskStatsList& list) {
    // Cleared first so the list holds only what the store has; if the subfolders cannot be listed
    // it stays empty.
    list.Clear();
    std::vector<TNumberedFolder> disks;
    TStoreWrites reads(NumberedSubFolders(store, folder, disks));
    for (const TNumberedFolder& disk : disks) {
        // Each disk is appended even when some of its values fail to read; those keep what a
        // freshly constructed TDiskStats holds.
        auto stats = std::make_unique<TDiskStats>();
        reads(store.GetString(disk.path, kNameValue, stats->Name));
        reads(GetQword(store, disk.path, kUsedDiskSpaceValue, stats->UsedDiskSpace));
        reads(GetQword(store, disk.path, kFreeDiskSpaceValue, stats->FreeDiskSpace));
        reads(GetQword(store, disk.path, kMinFreeDiskSpaceValue, stats->MinFreeDiskSpace));
        reads(GetFlag(store, disk.path, kWritableValue, stats->Writable));
        reads(GetFlag(store, disk.path, kLocalValue, stats->Local));
        reads(GetFlag(store, disk.path, kCurrentValue, stats->Current));
        list.Append(std::move(stats));
    }
    return reads.Ok();
}

bool TEntityConfigSerializer::SaveDiskStatsList(TConfigStore& store, const WCHAR* folder,
                                                const TDiskStatsList& list) {
    // The old list is removed before rewriting so disks dropped since the last save leave no stale
    // numbered folders: going from three disks to two would otherwise leave folder 3 behind.
    TStoreWrites writes(store.DeleteFolder(folder));
    // The list folder stands even without disks: a load that finds no folder takes the list as unreadable.
    writes(store.CreateFolder(nullptr, folder));
    uint32_t number = 0;
    for (const auto& disk : list.GetItems()) {
        // Pre-increment gives the first disk folder 1, the second folder 2, and so on.
        const TStringEx path = NumberedFolder(folder, ++number);
        writes(store.CreateFolder(nullptr, path));
        writes(store.SetString(path, kNameValue, disk->Name));
        writes(SetQword(store, path, kUsedDiskSpaceValue, disk->UsedDiskSpace));
        writes(SetQword(store, path, kFreeDiskSpaceValue, disk->FreeDiskSpace));
        writes(SetQword(store, path, kMinFreeDiskSpaceValue, disk->MinFreeDiskSpace));
        writes(store.SetDword(path, kWritableValue, disk->Writable ? 1 : 0));
        writes(store.SetDword(path, kLocalValue, disk->Local ? 1 : 0));
        writes(store.SetDword(path, kCurrentValue, disk->Current ? 1 : 0));
    }
    return writes.Ok();
}
