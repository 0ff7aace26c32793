/*
 * Streams, copies, merges and casts a sequence entity by describing its six field groups once in a
 * static table that the level templates walk, with the network device level handled below it. Each
 * group pairs a value with its timestamp and a presence bit. Setters set that bit and the value
 * but leave the timestamp. The Sequence group is special: its one streamer sends SeqType and then
 * the counted steps, and its copier carries both, so SeqType never travels or merges apart from
 * the steps.
 */
#include "entities/control/sequence_entity.h"

#include "core/field_group.h"
#include "core/streamable_list.h"
#include "entities/values/signed_word_field.h"

namespace {

// This is the wire order of one step, the GUID and then the five numbers as words, shared by
// reading and writing, so reordering these lines changes the format in both directions.
void StreamStep(TTypedStream& stream, TSequenceStep& step, bool bWrite) {
    StreamField(stream, step.SeqEnc, bWrite, 0);
    StreamSignedAsWord(stream, step.SeqDwell, bWrite);
    StreamSignedAsWord(stream, step.SeqCommandType, bWrite);
    StreamSignedAsWord(stream, step.SeqCommandValue, bWrite);
    StreamSignedAsWord(stream, step.SeqAuxNumber, bWrite);
    StreamSignedAsWord(stream, step.SeqAuxState, bWrite);
}

// SeqType, the count and the steps. Reading replaces the steps, one by one (a hostile count costs only the
// bytes present); a read that fails leaves none and passes the exception on.
void StreamSequence(TTypedStream& stream, uint32_t& type, TSequenceSteps& steps, bool bWrite) {
    // SeqType goes before the count and is not part of it, so it travels whenever the Sequence
    // group does.
    StreamWordAsSigned(stream, type, bWrite);
    if (bWrite) {
        int32_t count = static_cast<int32_t>(steps.size());
        StreamCount(stream, count, true);
        for (TSequenceStep& step : steps) StreamStep(stream, step, true);
        return;
    }
    // Clearing first keeps the steps held before the read from mixing with the read ones; a count
    // of 0 leaves the list empty.
    steps.clear();
    try {
        (void)ReadCountedItems(stream, [&] {  // each step is complete or throws
            TSequenceStep step;
            StreamStep(stream, step, false);
            steps.push_back(step);
            return true;
        });
    } catch (...) {
        // A refused count or a step read part-way empties the list rather than keeping the steps
        // read so far.
        steps.clear();
        throw;
    }
}

}  // namespace

const TFieldGroupLevel<TSequenceEntity>& TSequenceEntity::FieldGroups() {
    using E = TSequenceEntity;
    // Group N here is the one named by ValueStep(N) and TimestampStep(N) in form below (0 is
    // Sequence, 5 is SeqParentOfClone), so adding or moving a group means changing both arrays.
    static const TFieldGroup<E> groups[] = {
        FieldGroup<E, &E::Sequence, &E::SeqTimestamp>(TFieldMask::kSequenceField)
            .StreamedBy(
                [](E& e, TTypedStream& s, bool w, uint32_t) { StreamSequence(s, e.SeqType, e.Sequence, w); })
            .CopiedBy([](E& dst, const E& src) {
                // SeqType is copied with the steps because both share one presence bit and one
                // timestamp.
                dst.SeqType = src.SeqType;
                dst.Sequence = src.Sequence;
            }),
        FieldGroup<E, &E::State, &E::SeqStateTimestamp>(TFieldMask::kSeqStateField)
            .StreamedBy([](E& e, TTypedStream& s, bool w, uint32_t) { StreamWordAsSigned(s, e.State, w); }),
        FieldGroup<E, &E::SeqDecoder, &E::SeqDecoderTimestamp>(TFieldMask::kSeqDecoderField),
        FieldGroup<E, &E::SeqStartStep, &E::SeqIDTimestamp>(TFieldMask::kSeqStartStepField)
            .StreamedBy(
                [](E& e, TTypedStream& s, bool w, uint32_t) { StreamWordAsSigned(s, e.SeqStartStep, w); }),
        FieldGroup<E, &E::SeqCurrentEncoder, &E::SeqCurrentEncoderTimestamp>(
            TFieldMask::kSeqCurrentEncoderField),
        FieldGroup<E, &E::SeqParentOfClone, &E::SeqParentOfCloneTimestamp>(
            TFieldMask::kSeqParentOfCloneField),
    };
    // The flag comes first, then all six values, then all six timestamps, rather than each value
    // beside its timestamp.
    static const TFieldStep form[] = {kFlagStep,        ValueStep(0),     ValueStep(1),     ValueStep(2),
                                      ValueStep(3),     ValueStep(4),     ValueStep(5),     TimestampStep(0),
                                      TimestampStep(1), TimestampStep(2), TimestampStep(3), TimestampStep(4),
                                      TimestampStep(5)};
    static const TFieldGroupLevel<E> level = {groups, form};
    return level;
}

TSequenceEntity::TSequenceEntity(const GUID& guid, uint32_t entityType)
    : TNetworkDeviceEntity(guid, entityType) {
    // This level's class id is set here even for TSequenceVariantEntity, which is why a variant
    // reports 28.
    SetClassId(kClassId);
}

bool TSequenceEntity::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    return StreamLevel<TSequenceEntity, TNetworkDeviceEntity>(*this, stream, bWrite, flags, FieldGroups());
}

bool TSequenceEntity::CastTo(uint32_t classId, void** out) {
    return CastLevel<TSequenceEntity, TNetworkDeviceEntity>(*this, classId, out);
}

bool TSequenceEntity::CopyFrom(const TEntity& src, bool bStampNow) {
    return CopyLevel<TSequenceEntity, TNetworkDeviceEntity>(*this, src, bStampNow, FieldGroups());
}

uint32_t TSequenceEntity::Reconcile(const TEntity& other, TEntity& reply) {
    return ReconcileLevel<TSequenceEntity, TNetworkDeviceEntity>(*this, other, reply, FieldGroups());
}

const TSequenceStep* TSequenceEntity::GetStep(int32_t index) const {
    // Both ends are checked: with two steps, GetStep(2) and GetStep(-1) give null.
    return index >= 0 && static_cast<uint32_t>(index) < Sequence.size() ? &Sequence[index] : nullptr;
}

void TSequenceEntity::SetSeqType(uint32_t type) {
    GetFieldMask().SetSequenceField(true);
    SeqType = type;
}

void TSequenceEntity::SetSequence(const TSequenceSteps& steps) {
    GetFieldMask().SetSequenceField(true);
    // The guard skips assigning the list to itself when a caller passes GetSequence() back in;
    // presence is marked either way.
    if (&steps != &Sequence) Sequence = steps;
}

void TSequenceEntity::SetState(uint32_t state) {
    GetFieldMask().SetSeqStateField(true);
    State = state;
}

void TSequenceEntity::SetSeqDecoder(const GUID& decoder) {
    GetFieldMask().SetSeqDecoderField(true);
    SeqDecoder = decoder;
}

void TSequenceEntity::SetSeqStartStep(uint32_t step) {
    GetFieldMask().SetSeqStartStepField(true);
    SeqStartStep = step;
}

void TSequenceEntity::SetSeqCurrentEncoder(const GUID& encoder) {
    GetFieldMask().SetSeqCurrentEncoderField(true);
    SeqCurrentEncoder = encoder;
}

void TSequenceEntity::SetSeqParentOfClone(const GUID& parent) {
    GetFieldMask().SetSeqParentOfCloneField(true);
    SeqParentOfClone = parent;
}

TSequenceVariantEntity::TSequenceVariantEntity(const GUID& guid) : TSequenceEntity(guid, kEntityType) {
    // Assigned directly rather than through SetSeqType, so the Sequence group stays absent.
    SeqType = 1;
}
