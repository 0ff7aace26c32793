// The sequence's store, on top of the network device: "SeqType" and the steps as numbered folders
// "Sequence\0", "Sequence\1", ... (each "SeqEnc" as GUID text and the five numbers) with "SeqTimestamp";
// "State", "SeqDecoder", "SeqStartStep" (with "SeqIDTimestamp"), "SeqCurrentEncoder" and
// "SeqParentOfClone", each with its companion timestamp.
#include "entities/control/sequence_entity.h"
#include "persistence/entity_config_serializer.h"
#include "persistence/layouts/layout_support.h"
#include "persistence/store/config_store.h"

namespace {

constexpr const WCHAR* kSeqTypeValue = u"SeqType";
// Parent of the step folders; step n is written to the folder NumberedFolder builds from this name
// and n.
constexpr const WCHAR* kSequenceFolder = u"Sequence";
constexpr const WCHAR* kSeqTimestamp = u"SeqTimestamp";
constexpr const WCHAR* kSeqEncValue = u"SeqEnc";
constexpr const WCHAR* kSeqDwellValue = u"SeqDwell";
constexpr const WCHAR* kSeqCommandTypeValue = u"SeqCommandType";
constexpr const WCHAR* kSeqCommandValueValue = u"SeqCommandValue";
constexpr const WCHAR* kSeqAuxNumberValue = u"SeqAuxNumber";
constexpr const WCHAR* kSeqAuxStateValue = u"SeqAuxState";
constexpr const WCHAR* kStateValue = u"State";
// The state value is named "State", not following the Seq prefix its timestamp has.
constexpr const WCHAR* kStateTimestamp = u"SeqStateTimestamp";
constexpr const WCHAR* kDecoderValue = u"SeqDecoder";
constexpr const WCHAR* kDecoderTimestamp = u"SeqDecoderTimestamp";
constexpr const WCHAR* kStartStepValue = u"SeqStartStep";
// The start step's timestamp is stored as "SeqIDTimestamp" and pairs with SetSeqIDTimestamp and
// GetSeqIDTimestamp, not with a StartStep name.
constexpr const WCHAR* kStartStepTimestamp = u"SeqIDTimestamp";
constexpr const WCHAR* kCurrentEncoderValue = u"SeqCurrentEncoder";
constexpr const WCHAR* kCurrentEncoderTimestamp = u"SeqCurrentEncoderTimestamp";
constexpr const WCHAR* kParentOfCloneValue = u"SeqParentOfClone";
constexpr const WCHAR* kParentOfCloneTimestamp = u"SeqParentOfCloneTimestamp";

// The step's five numbers, in their stored order.
constexpr struct {
    const WCHAR* name;
    // The fields are int32_t but are stored as dwords through a cast to uint32_t, so a dwell of -1
    // is written as 0xFFFFFFFF.
    int32_t TSequenceStep::*field;
} kStepNumbers[] = {
    {kSeqDwellValue, &TSequenceStep::SeqDwell},
    {kSeqCommandTypeValue, &TSequenceStep::SeqCommandType},
    {kSeqCommandValueValue, &TSequenceStep::SeqCommandValue},
    {kSeqAuxNumberValue, &TSequenceStep::SeqAuxNumber},
    {kSeqAuxStateValue, &TSequenceStep::SeqAuxState},
};

// A step from its folder: what cannot be read keeps the step's default.
TSequenceStep ReadStep(TConfigStore& store, const WCHAR* folder) {
    // A default step is the starting point, so a folder with some values missing still yields a
    // step.
    TSequenceStep step;
    TGuid encoder;
    // The encoder GUID is stored as text; one that cannot be read leaves the default SeqEnc.
    if (store.GetGuid(folder, kSeqEncValue, encoder)) step.SeqEnc = *encoder.GetGuid();
    for (const auto& number : kStepNumbers) (void)ReadDword(store, folder, number.name, step.*number.field);
    return step;
}

}  // namespace

// The result is only the network device load's; missing or unreadable sequence values never fail
// the load.
bool TEntityConfigSerializer::LoadSequence(TConfigStore& store, TSequenceEntity& entity) {
    const bool network = LoadNetworkDevice(store, entity);

    // Only SeqType marks the group; the steps are read in their numbers' order whatever the store lists.
    (void)ReadDwordInto(store, nullptr, kSeqTypeValue, entity, &TSequenceEntity::SetSeqType);  // if read
    std::vector<TNumberedFolder> folders;
    TSequenceSteps steps;
    // If the sub-folders cannot be listed, steps stays empty.
    if (NumberedSubFolders(store, kSequenceFolder, folders))
        for (const TNumberedFolder& folder : folders) steps.push_back(ReadStep(store, folder.path));
    // The assignment happens every time, even with no steps, so a store without step folders
    // leaves the entity with an empty sequence rather than the steps it had.
    entity.GetSequence() = steps;
    // This and each timestamp below are read whether or not their value was.
    ReadTimestamp(store, kSeqTimestamp, entity, &TSequenceEntity::SetSeqTimestamp);

    (void)ReadDwordInto(store, nullptr, kStateValue, entity, &TSequenceEntity::SetState);  // if read
    ReadTimestamp(store, kStateTimestamp, entity, &TSequenceEntity::SetSeqStateTimestamp);
    (void)ReadGuidInto(store, nullptr, kDecoderValue, entity, &TSequenceEntity::SetSeqDecoder);  // if read
    ReadTimestamp(store, kDecoderTimestamp, entity, &TSequenceEntity::SetSeqDecoderTimestamp);
    (void)ReadDwordInto(store, nullptr, kStartStepValue, entity,
                        &TSequenceEntity::SetSeqStartStep);  // if read
    ReadTimestamp(store, kStartStepTimestamp, entity, &TSequenceEntity::SetSeqIDTimestamp);
    (void)ReadGuidInto(store, nullptr, kCurrentEncoderValue, entity,
                       &TSequenceEntity::SetSeqCurrentEncoder);  // if read
    ReadTimestamp(store, kCurrentEncoderTimestamp, entity, &TSequenceEntity::SetSeqCurrentEncoderTimestamp);
    (void)ReadGuidInto(store, nullptr, kParentOfCloneValue, entity,
                       &TSequenceEntity::SetSeqParentOfClone);  // if read
    ReadTimestamp(store, kParentOfCloneTimestamp, entity, &TSequenceEntity::SetSeqParentOfCloneTimestamp);
    return network;
}

bool TEntityConfigSerializer::SaveSequence(TConfigStore& store, const TSequenceEntity& entity) {
    TStoreWrites writes(SaveNetworkDevice(store, entity));
    const TFieldMask& mask = entity.GetFieldMask();
    // The steps, SeqType and SeqTimestamp are written together only when the sequence group is
    // marked.
    if (mask.HasSequenceField()) {
        // Each old step folder goes, by name, before the steps are written anew.
        WCHAR** names = nullptr;
        uint32_t count = 0;
        // Deleting every listed folder, not just those the new steps will overwrite, matters when
        // the list shrinks: with five old steps and three new ones, folders 3 and 4 would
        // otherwise stay, and a later load would read five steps.
        if (store.EnumSubFolders(kSequenceFolder, names, &count))
            for (uint32_t i = 0; i < count; ++i)
                writes(store.DeleteFolder(JoinFolder(kSequenceFolder, names[i])));
        FreeNameArray(names, count);
        // Numbering starts at 0 and follows the sequence's order, so the first step goes to folder
        // 0.
        uint32_t number = 0;
        for (const TSequenceStep& step : entity.GetSequence()) {
            const TStringEx folder = NumberedFolder(kSequenceFolder, number++);
            // The step's folder is created before its values are set in it.
            writes(store.CreateFolder(nullptr, folder));
            writes(store.SetGuid(folder, kSeqEncValue, step.SeqEnc));
            for (const auto& field : kStepNumbers)
                writes(store.SetDword(folder, field.name, static_cast<uint32_t>(step.*field.field)));
        }
        // SeqType is written only in this block because it is the value whose read marks the
        // sequence group on load.
        writes(store.SetDword(nullptr, kSeqTypeValue, entity.GetSeqType()));
        writes(SetTimestamp(store, nullptr, kSeqTimestamp, entity.GetSeqTimestamp()));
    }
    // Each of the remaining fields is its own group, written with its timestamp only when its mask
    // bit is set.
    if (mask.HasSeqStateField()) {
        writes(store.SetDword(nullptr, kStateValue, entity.GetState()));
        writes(SetTimestamp(store, nullptr, kStateTimestamp, entity.GetSeqStateTimestamp()));
    }
    if (mask.HasSeqDecoderField()) {
        writes(store.SetGuid(nullptr, kDecoderValue, entity.GetSeqDecoder()));
        writes(SetTimestamp(store, nullptr, kDecoderTimestamp, entity.GetSeqDecoderTimestamp()));
    }
    if (mask.HasSeqStartStepField()) {
        writes(store.SetDword(nullptr, kStartStepValue, entity.GetSeqStartStep()));
        writes(SetTimestamp(store, nullptr, kStartStepTimestamp, entity.GetSeqIDTimestamp()));
    }
    if (mask.HasSeqCurrentEncoderField()) {
        writes(store.SetGuid(nullptr, kCurrentEncoderValue, entity.GetSeqCurrentEncoder()));
        writes(
            SetTimestamp(store, nullptr, kCurrentEncoderTimestamp, entity.GetSeqCurrentEncoderTimestamp()));
    }
    if (mask.HasSeqParentOfCloneField()) {
        writes(store.SetGuid(nullptr, kParentOfCloneValue, entity.GetSeqParentOfClone()));
        writes(SetTimestamp(store, nullptr, kParentOfCloneTimestamp, entity.GetSeqParentOfCloneTimestamp()));
    }
    // The result is false if any write here or in the network device save failed.
    return writes.Ok();
}
