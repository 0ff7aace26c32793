// The video device's store (classes 6, 8, 22 and 23), on top of the network device: the archiving values
// with the folders "ManualCompressionConfig", "MotionCompressionConfig" and "ScheduleList", the motion
// values with "MotionMask" as a stream message, the board values, each group with its companion
// timestamp.
#include "entities/video/video_device_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/layouts/stream_message_value.h"
#include "persistence/store/config_store.h"

namespace {

// Value names at the device key's root. Each name ending in Timestamp is the companion stamp of
// one group: archiving, motion or board.
constexpr const WCHAR* kVideoFileLenValue = u"VideoFileLen";
constexpr const WCHAR* kMinFreeSpaceValue = u"MinFreeSpace";
constexpr const WCHAR* kBeginArchiveBufferValue = u"BeginArchiveBuffer";
constexpr const WCHAR* kEndArchiveBufferValue = u"EndArchiveBuffer";
constexpr const WCHAR* kKeepFileForValue = u"KeepFileFor";
constexpr const WCHAR* kEnableLifeTimeValue = u"EnableLifeTime";
constexpr const WCHAR* kSameAsViewingValue = u"SameAsViewing";
constexpr const WCHAR* kRecordAudioValue = u"RecordAudio";
constexpr const WCHAR* kManualCompressionValue = u"ManualCompression";
constexpr const WCHAR* kMotionCompressionValue = u"MotionCompression";
// Sub-folder names under the device key. They are handed to LoadVideoCompression,
// SaveVideoCompression, LoadScheduleList and SaveScheduleList as the folder argument.
constexpr const WCHAR* kManualCompressionFolder = u"ManualCompressionConfig";
constexpr const WCHAR* kMotionCompressionFolder = u"MotionCompressionConfig";
constexpr const WCHAR* kScheduleListFolder = u"ScheduleList";
constexpr const WCHAR* kArchivingTimestamp = u"ArchivingTimestamp";
constexpr const WCHAR* kRecPrecisionValue = u"RecPrecision";
constexpr const WCHAR* kBeginRecordValue = u"BeginRecord";
constexpr const WCHAR* kStopRecordValue = u"StopRecord";
constexpr const WCHAR* kBeginAlertValue = u"BeginAlert";
constexpr const WCHAR* kStopAlertValue = u"StopAlert";
constexpr const WCHAR* kConseFrameValue = u"ConseFrame";
constexpr const WCHAR* kMotionModeValue = u"MotionMode";
constexpr const WCHAR* kMotionMaskValue = u"MotionMask";
constexpr const WCHAR* kMotionTimestamp = u"MotionTimestamp";
constexpr const WCHAR* kBoardNbValue = u"BoardNb";
constexpr const WCHAR* kVideoCodecTypeValue = u"VideoCodecType";
constexpr const WCHAR* kAnalogFormatValue = u"AnalogFormat";
constexpr const WCHAR* kFileNameValue = u"FileName";
constexpr const WCHAR* kSupportedFormatValue = u"SupportedFormat";
constexpr const WCHAR* kSupportedOptionValue = u"SupportedOption";
constexpr const WCHAR* kVidDeviceTimestamp = u"VidDeviceTimestamp";

// A field of a settings record and the dword that stores it.
template <class Record, class Field>
struct TStoredField {
    // The dword's value name at the store root; ReadFields and WriteFields never pass a folder.
    const WCHAR* name;
    // Pointer to the record's member. ReadFields and WriteFields reach the field through it as
    // record.*field, so one table drives both the load and the save.
    Field Record::*field;
};

using A = TArchivingSettings;
// The archiving group's numeric values, in the order SaveVideoDevice writes them.
constexpr TStoredField<A, uint32_t> kArchivingNumbers[] = {
    {kVideoFileLenValue, &A::VideoFileLen},
    {kMinFreeSpaceValue, &A::MinFreeSpace},
    {kBeginArchiveBufferValue, &A::BeginArchiveBuffer},
    {kEndArchiveBufferValue, &A::EndArchiveBuffer},
    {kKeepFileForValue, &A::KeepFileFor},
};
// Archiving flags, kept as dwords. On save, WriteFields casts each bool to uint32_t, which stores
// 1 or 0.
constexpr TStoredField<A, bool> kArchivingFlags[] = {
    {kEnableLifeTimeValue, &A::EnableLifeTime},
    {kSameAsViewingValue, &A::SameAsViewing},
    {kRecordAudioValue, &A::RecordAudio},
    {kManualCompressionValue, &A::ManualCompression},
    {kMotionCompressionValue, &A::MotionCompression},
};

using M = TMotionDetection;
// Signed thresholds. WriteFields casts each one to uint32_t, so a negative threshold is stored as
// its 32-bit two's-complement pattern, and ReadDword reads it back into the int32_t.
constexpr TStoredField<M, int32_t> kMotionThresholds[] = {
    {kBeginRecordValue, &M::BeginRecord},
    {kStopRecordValue, &M::StopRecord},
    {kBeginAlertValue, &M::BeginAlert},
    {kStopAlertValue, &M::StopAlert},
};

// The result of each ReadDword is discarded, so a value that is not stored leaves its field as the
// record already held it. N is deduced from the table, so adding an entry needs no other change.
template <class Record, class Field, size_t N>
void ReadFields(TConfigStore& store, const TStoredField<Record, Field> (&fields)[N], Record& record) {
    for (const auto& f : fields) (void)ReadDword(store, nullptr, f.name, record.*f.field);  // missing: kept
}

// Every entry is written, even after an earlier write has failed. Each result goes into the
// caller's writes, which decides the save's outcome.
template <class Record, class Field, size_t N>
void WriteFields(TConfigStore& store, const TStoredField<Record, Field> (&fields)[N], const Record& record,
                 TStoreWrites& writes) {
    // The cast makes bool and int32_t fields fit the dword setter: a bool stores 0 or 1, and a
    // negative int stores its bit pattern.
    for (const auto& f : fields)
        writes(store.SetDword(nullptr, f.name, static_cast<uint32_t>(record.*f.field)));
}

}  // namespace

// The network device is loaded first, and its result is the only one returned; nothing read for
// the three groups below changes it. Archiving and motion are read over the entity's current
// values. The board is read into a new object, so a missing board value takes the board's default
// instead.
bool TEntityConfigSerializer::LoadVideoDevice(TConfigStore& store, TVideoDeviceEntity& entity) {
    const bool network = LoadNetworkDevice(store, entity);

    // Archiving and motion are read over the entity's current values, and set whatever was read.
    TArchivingSettings archiving = entity.GetArchiving();
    // Numbers and flags share the root; missing ones keep the copy's values.
    ReadFields(store, kArchivingNumbers, archiving);
    ReadFields(store, kArchivingFlags, archiving);
    (void)LoadVideoCompression(store, kManualCompressionFolder,
                               archiving.ManualCompressionConfig);  // always true
    (void)LoadVideoCompression(store, kMotionCompressionFolder, archiving.MotionCompressionConfig);
    (void)LoadScheduleList(store, kScheduleListFolder, archiving.ScheduleList);
    // The group is set even when nothing was stored, so after a load it is present with the
    // entity's own values or defaults.
    entity.SetArchiving(archiving);
    // ReadTimestamp is given the setter and applies it to the entity directly, not to the copied
    // group.
    ReadTimestamp(store, kArchivingTimestamp, entity, &TVideoDeviceEntity::SetArchivingTimestamp);

    // A copy of the current motion group, so a missing value keeps the entity's own.
    TMotionDetection motion = entity.GetMotion();
    (void)ReadDword(store, nullptr, kRecPrecisionValue, motion.RecPrecision);
    ReadFields(store, kMotionThresholds, motion);
    (void)ReadDword(store, nullptr, kConseFrameValue, motion.ConseFrame);
    (void)ReadDword(store, nullptr, kMotionModeValue, motion.MotionMode);
    (void)GetStreamMessage(store, nullptr, kMotionMaskValue,
                           motion.MotionMask);  // unreadable: the mask stays
    // As with archiving, the motion group is set whatever was read.
    entity.SetMotion(motion);
    ReadTimestamp(store, kMotionTimestamp, entity, &TVideoDeviceEntity::SetMotionTimestamp);

    // A new board description; missing capability bytes are 0.
    TBoardType board;
    (void)ReadDwordInto(store, nullptr, kBoardNbValue, board, &TBoardType::SetBoardNb);
    (void)ReadDwordInto(store, nullptr, kVideoCodecTypeValue, board, &TBoardType::SetVideoCodecType);
    (void)ReadDwordInto(store, nullptr, kAnalogFormatValue, board, &TBoardType::SetAnalogFormat);
    // The name is set only when the string is stored. Otherwise the new board keeps its default
    // name.
    TStringEx fileName;
    if (store.GetString(nullptr, kFileNameValue, fileName)) board.SetFileName(fileName);
    // The two capability bytes are zero-initialised and passed together to
    // SetSupportedFormatAndOption. A missing one is therefore 0 while the other keeps its stored
    // value: per the tests, format 0x21 with a missing option gives {0x21, 0}.
    uint8_t capabilities[2] = {};
    (void)ReadDword(store, nullptr, kSupportedFormatValue, capabilities[0]);
    (void)ReadDword(store, nullptr, kSupportedOptionValue, capabilities[1]);
    board.SetSupportedFormatAndOption(capabilities);
    // The whole board replaces the entity's, even when none of its values was stored.
    entity.SetVidDevice(board);
    ReadTimestamp(store, kVidDeviceTimestamp, entity, &TVideoDeviceEntity::SetVidDeviceTimestamp);
    // The three groups are set even when the network device's load reports false.
    return network;
}

// The network device is saved first, and its result seeds writes. Each group is written only when
// its field-mask flag is set, and always together with its timestamp. A group whose flag is clear
// leaves its stored values, its compression folders and its schedule list untouched, as the tests
// check.
bool TEntityConfigSerializer::SaveVideoDevice(TConfigStore& store, const TVideoDeviceEntity& entity) {
    const TFieldMask& mask = entity.GetFieldMask();
    TStoreWrites writes(SaveNetworkDevice(store, entity));
    // Archiving covers the root values, two compression folders and the schedule list; all of
    // their results go into the same writes.
    if (mask.HasArchivingField()) {
        const TArchivingSettings& archiving = entity.GetArchiving();
        WriteFields(store, kArchivingNumbers, archiving, writes);
        WriteFields(store, kArchivingFlags, archiving, writes);
        // The same compression layout as the encoder's root compression, placed in its own
        // sub-folder.
        writes(SaveVideoCompression(store, kManualCompressionFolder, archiving.ManualCompressionConfig));
        writes(SaveVideoCompression(store, kMotionCompressionFolder, archiving.MotionCompressionConfig));
        writes(SaveScheduleList(store, kScheduleListFolder, archiving.ScheduleList));
        writes(SetTimestamp(store, nullptr, kArchivingTimestamp, entity.GetArchivingTimestamp()));
    }
    if (mask.HasMotionField()) {
        const TMotionDetection& motion = entity.GetMotion();
        writes(store.SetDword(nullptr, kRecPrecisionValue, motion.RecPrecision));
        WriteFields(store, kMotionThresholds, motion, writes);
        writes(store.SetDword(nullptr, kConseFrameValue, motion.ConseFrame));
        writes(store.SetDword(nullptr, kMotionModeValue, motion.MotionMode));
        // The mask is stored as a binary stream message. On load, GetStreamMessage reads it back
        // into the same field.
        writes(SetStreamMessage(store, nullptr, kMotionMaskValue, motion.MotionMask));
        writes(SetTimestamp(store, nullptr, kMotionTimestamp, entity.GetMotionTimestamp()));
    }
    if (mask.HasVidDeviceField()) {
        const TBoardType& board = entity.GetVidDevice();
        // The board number is cast to the dword width, the form the store takes.
        writes(store.SetDword(nullptr, kBoardNbValue, static_cast<uint32_t>(board.GetBoardNb())));
        writes(store.SetDword(nullptr, kVideoCodecTypeValue, board.GetVideoCodecType()));
        writes(store.SetDword(nullptr, kAnalogFormatValue, board.GetAnalogFormat()));
        writes(store.SetString(nullptr, kFileNameValue, board.GetFileName()));
        // The two capability bytes go into separate dwords, matching the pair that the load
        // reassembles.
        writes(store.SetDword(nullptr, kSupportedFormatValue, board.GetSupportedFormat()));
        writes(store.SetDword(nullptr, kSupportedOptionValue, board.GetSupportedOption()));
        writes(SetTimestamp(store, nullptr, kVidDeviceTimestamp, entity.GetVidDeviceTimestamp()));
    }
    // The result is false if the network device's save or any write recorded above failed.
    return writes.Ok();
}
