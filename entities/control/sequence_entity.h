// TSequenceEntity (class id 28, entity type 23): a camera sequence, as a network device: its steps (each an
// encoder shown for a dwell time, with a command and an auxiliary output), its type, state, decoder,
// start step, current encoder and the sequence it was cloned from. Only sequences of type 0 are
// replicated.
//
// TSequenceVariantEntity (built for class id 36 and entity type 31) is a sequence of entity type 31 whose
// SeqType starts at 1; it reports class id 28, so it streams and is stored as a sequence.
//
// Stream form of this level: this level's with-timestamps flag first; then, each when present, SeqType
// (tag 6) with the step count (tag 6) and the steps (SeqEnc tag 8, the five numbers tag 3 each), State
// (tag 6), SeqDecoder (tag 8), SeqStartStep (tag 6), SeqCurrentEncoder, SeqParentOfClone (tag 8 each);
// then the timestamps in that order. Reading the steps replaces them. Merged steps are deep copies.
#pragma once

#include <cstdint>
#include <vector>

#include "entities/devices/network_device_entity.h"

class TTypedStream;

// One step of a sequence.
struct TSequenceStep {
    GUID SeqEnc = GUID_NULL;
    int32_t SeqDwell = 3000;
    int32_t SeqCommandType = 0;
    int32_t SeqCommandValue = 0;
    int32_t SeqAuxNumber = -1;
    int32_t SeqAuxState = 0;

    bool operator==(const TSequenceStep&) const = default;
};

using TSequenceSteps = std::vector<TSequenceStep>;

class TSequenceEntity : public TNetworkDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassSequenceEntity;
    static constexpr uint32_t kEntityType = 23;

    // SeqType 0, no steps, State and SeqStartStep 0, null GUIDs, zero timestamps; none of this level's
    // groups present.
    explicit TSequenceEntity(const GUID& guid, uint32_t entityType = kEntityType);
    ~TSequenceEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // Only a sequence of type 0 is replicated.
    bool IsReplicated() const override { return SeqType == 0; }
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    uint32_t GetSeqType() const { return SeqType; }
    uint32_t GetState() const { return State; }
    const GUID& GetSeqDecoder() const { return SeqDecoder; }
    uint32_t GetSeqStartStep() const { return SeqStartStep; }
    const GUID& GetSeqCurrentEncoder() const { return SeqCurrentEncoder; }
    const GUID& GetSeqParentOfClone() const { return SeqParentOfClone; }
    // The steps themselves, for callers that fill or read them in place; presence is not touched.
    const TSequenceSteps& GetSequence() const { return Sequence; }
    TSequenceSteps& GetSequence() { return Sequence; }
    // The step at index, or null when there is none.
    const TSequenceStep* GetStep(int32_t index) const;
    uint32_t GetStepCount() const { return static_cast<uint32_t>(Sequence.size()); }

    // Setters mark their group present; the timestamp is not touched. SetSequence takes copies.
    void SetSeqType(uint32_t type);
    void SetSequence(const TSequenceSteps& steps);
    void SetState(uint32_t state);
    void SetSeqDecoder(const GUID& decoder);
    void SetSeqStartStep(uint32_t step);
    void SetSeqCurrentEncoder(const GUID& encoder);
    void SetSeqParentOfClone(const GUID& parent);
    // No steps; presence and timestamps stay.
    void ClearSequence() { Sequence.clear(); }

    const TDateTime& GetSeqTimestamp() const { return SeqTimestamp; }
    const TDateTime& GetSeqStateTimestamp() const { return SeqStateTimestamp; }
    const TDateTime& GetSeqDecoderTimestamp() const { return SeqDecoderTimestamp; }
    const TDateTime& GetSeqIDTimestamp() const { return SeqIDTimestamp; }
    const TDateTime& GetSeqCurrentEncoderTimestamp() const { return SeqCurrentEncoderTimestamp; }
    const TDateTime& GetSeqParentOfCloneTimestamp() const { return SeqParentOfCloneTimestamp; }
    void SetSeqTimestamp(TDateTime t) { SeqTimestamp = t; }
    void SetSeqStateTimestamp(TDateTime t) { SeqStateTimestamp = t; }
    void SetSeqDecoderTimestamp(TDateTime t) { SeqDecoderTimestamp = t; }
    void SetSeqIDTimestamp(TDateTime t) { SeqIDTimestamp = t; }
    void SetSeqCurrentEncoderTimestamp(TDateTime t) { SeqCurrentEncoderTimestamp = t; }
    void SetSeqParentOfCloneTimestamp(TDateTime t) { SeqParentOfCloneTimestamp = t; }

protected:
    uint32_t SeqType = 0;
    TSequenceSteps Sequence;
    TDateTime SeqTimestamp;
    uint32_t State = 0;
    TDateTime SeqStateTimestamp;
    GUID SeqDecoder = GUID_NULL;
    TDateTime SeqDecoderTimestamp;
    uint32_t SeqStartStep = 0;
    TDateTime SeqIDTimestamp;
    GUID SeqCurrentEncoder = GUID_NULL;
    TDateTime SeqCurrentEncoderTimestamp;
    GUID SeqParentOfClone = GUID_NULL;
    TDateTime SeqParentOfCloneTimestamp;

private:
    static const TFieldGroupLevel<TSequenceEntity>& FieldGroups();
};

class TSequenceVariantEntity : public TSequenceEntity {
public:
    static constexpr uint32_t kEntityType = 31;

    // A sequence of entity type 31 with SeqType 1, not marked present; class id 28.
    explicit TSequenceVariantEntity(const GUID& guid);
    ~TSequenceVariantEntity() override = default;
};
