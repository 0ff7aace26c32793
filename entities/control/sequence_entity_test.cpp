/*
 * Checks a sequence entity by building it, streaming it with or without timestamps and comparing
 * the result against bytes assembled by hand, or reading it back into a prepared entity. Expected
 * bytes are built from tag bytes and helper encodings, so each group's wire form shows in the test
 * itself. Further cases cover a corrupted step count, the copy taken by SetSequence, the variant's
 * round trip through the entity factory, and merging of every field group through a shared table.
 */
#include "entities/control/sequence_entity.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/vexa_exception.h"
#include "entities/applications/application_entities_test_support.h"
#include "entities/control/control_entities_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace control_test;
using application_test::LevelsBelow;

namespace {

using E = TSequenceEntity;

class SequenceEntity : public ::testing::Test {
protected:
    // Registration runs once for the suite; the factory test below needs it to create and read
    // entities by class id.
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// One step's expected bytes: tag 08 and the GUID, then each number as tag 03 followed by the first
// four bytes of Ticks of its value cast to unsigned, so a negative number such as SeqAuxNumber -1
// goes in as its bit pattern.
Bytes StepBytes(const TSequenceStep& step) {
    auto word = [](int32_t v) {
        const Bytes ticks = Ticks(static_cast<uint32_t>(v));
        return Join({Hex("03"), Bytes(ticks.begin(), ticks.begin() + 4)});
    };
    return Join({Hex("08"), GuidBytes(step.SeqEnc), word(step.SeqDwell), word(step.SeqCommandType),
                 word(step.SeqCommandValue), word(step.SeqAuxNumber), word(step.SeqAuxState)});
}

}  // namespace

TEST_F(SequenceEntity, NewSequenceAndVariant) {
    const E sequence(kDeviceGuid);
    EXPECT_EQ(sequence.GetEntityType(), 23u);
    EXPECT_EQ(sequence.GetSeqType(), 0u);
    EXPECT_EQ(sequence.GetStepCount(), 0u);
    EXPECT_TRUE(sequence.IsReplicated());
    // None of the mask's bits from 16 upward is set on a new sequence.
    EXPECT_EQ(sequence.GetFieldMask().GetValue() >> 16, 0u);

    const TSequenceVariantEntity variant(kDeviceGuid);
    EXPECT_EQ(variant.GetClassId(), kClassSequenceEntity);
    EXPECT_EQ(variant.GetEntityType(), 31u);
    EXPECT_EQ(variant.GetSeqType(), 1u);
    EXPECT_FALSE(variant.IsReplicated());
    // The variant's SeqType 1 is not marked present, unlike what SetSeqType would do.
    EXPECT_FALSE(variant.GetFieldMask().HasSequenceField());

    const TSequenceStep step;
    EXPECT_EQ(step.SeqDwell, 3000);
    EXPECT_EQ(step.SeqAuxNumber, -1);
    // An empty sequence gives null on both sides of the range.
    EXPECT_EQ(sequence.GetStep(0), nullptr);
    EXPECT_EQ(sequence.GetStep(-1), nullptr);
}

TEST_F(SequenceEntity, StreamsTheFlagFirstThenTheGroups) {
    const E full = Full<E, FillSequence>();
    const TSequenceSteps steps = FullSequenceSteps();
    // Read in order: SeqType 0 and step count 2 (tag 06 each), the two steps, State 2, the decoder
    // GUID, start step 1, encoder B, and kScript as SeqParentOfClone.
    const Bytes values =
        Join({Hex("06 00 00 00 00  06 02 00 00 00"), StepBytes(steps[0]), StepBytes(steps[1]),
              Hex("06 02 00 00 00  08"), GuidBytes(kDecoderGuid), Hex("06 01 00 00 00  08"),
              GuidBytes(kEncoderB), Hex("08"), GuidBytes(kScript)});
    Bytes stamps;
    // Six timestamps, tag 07 each, for stamps 320 to 325 in group order.
    for (int n = 320; n <= 325; ++n) stamps = Join({stamps, Hex("07"), Ticks(Stamp(n))});
    // Flags 1 gives the flag bytes 0C 01 and the timestamps after the values; flags 0 gives 0C 00
    // and no timestamps.
    EXPECT_EQ(Streamed(full, 1),
              Join({LevelsBelow<TNetworkDeviceEntity>(full, 1), Hex("0C 01"), values, stamps}));
    EXPECT_EQ(Streamed(full, 0), Join({LevelsBelow<TNetworkDeviceEntity>(full, 0), Hex("0C 00"), values}));
    ExpectTravelsWhole(full);

    // Reading replaces the steps held.
    E read(GUID_NULL);
    // One default step is held before the read, so the check below shows the read replaced the
    // list rather than appending to it.
    read.SetSequence({TSequenceStep{}});
    ASSERT_TRUE(ReadInto(read, Streamed(full, 1)));
    EXPECT_EQ(read.GetSequence(), steps);
    ASSERT_NE(read.GetStep(1), nullptr);
    EXPECT_EQ(read.GetStep(1)->SeqEnc, kEncoderB);
    EXPECT_EQ(read.GetStep(2), nullptr);
}

TEST_F(SequenceEntity, HostileStepCountIsRefused) {
    const E full = Full<E, FillSequence>();
    Bytes bytes = Streamed(full, 0);
    const Bytes count = Hex("06 02 00 00 00");
    // The search starts past the lower levels, the two flag bytes and the five SeqType bytes, so
    // the first match is the step count and not the identical State bytes further on.
    const auto at = std::search(bytes.begin() + LevelsBelow<TNetworkDeviceEntity>(full, 0).size() + 2 + 5,
                                bytes.end(), count.begin(), count.end());
    ASSERT_NE(at, bytes.end());
    // The count becomes 0x7FFFFFFF, written low byte first, far more steps than there are bytes
    // after it.
    at[1] = 0xFF, at[2] = 0xFF, at[3] = 0xFF, at[4] = 0x7F;
    E read(GUID_NULL);
    read.SetSequence(FullSequenceSteps());
    EXPECT_THROW(ReadInto(read, bytes), TVexaException);
    // The steps set before the read are gone as well: a failed read leaves none.
    EXPECT_EQ(read.GetStepCount(), 0u);
}

TEST_F(SequenceEntity, SetSequenceCopiesEveryField) {
    E sequence(kDeviceGuid);
    {
        TSequenceSteps steps = FullSequenceSteps();
        sequence.SetSequence(steps);
        // Changing the caller's vector after the call must not reach the entity.
        steps[0].SeqDwell = 1;
    }
    EXPECT_EQ(sequence.GetSequence(), FullSequenceSteps());
    EXPECT_TRUE(sequence.GetFieldMask().HasSequenceField());
    sequence.ClearSequence();
    EXPECT_EQ(sequence.GetStepCount(), 0u);
    // ClearSequence leaves the presence bit set.
    EXPECT_TRUE(sequence.GetFieldMask().HasSequenceField());
}

// The variant streams as a sequence: read back it is one, with its entity type, and with SeqType 1 only
// when the Sequence group travelled.
TEST_F(SequenceEntity, VariantThroughTheFactory) {
    for (bool withSequence : {false, true}) {
        SCOPED_TRACE(withSequence);
        std::unique_ptr<TEntity> made =
            TEntityFactory::CreateEntity(kClassSequenceVariantEntity, kDeviceGuid);
        ASSERT_NE(made, nullptr);
        E* variant = EntityCast<E>(*made);
        ASSERT_NE(variant, nullptr);
        if (withSequence) variant->SetSequence(FullSequenceSteps());

        // Marshalled without timestamps and read back through the factory by the class id it
        // reports.
        auto bytes = StreamOf(Marshalled(*made, 0));
        std::unique_ptr<TEntity> read = TEntityFactory::ReadEntity(*bytes);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetClassId(), kClassSequenceEntity);
        EXPECT_EQ(read->GetEntityType(), 31u);
        const E* sequence = EntityCast<E>(*read);
        ASSERT_NE(sequence, nullptr);
        EXPECT_EQ(sequence->GetSeqType(), withSequence ? 1u : 0u);
        // IsReplicated follows SeqType, so a variant read back without its Sequence group counts
        // as replicated.
        EXPECT_EQ(sequence->IsReplicated(), !withSequence);
        EXPECT_EQ(sequence->GetStepCount(), withSequence ? 2u : 0u);
    }
}

TEST_F(SequenceEntity, MergeTable) {
    // Each row gives a group's name, its presence bit, a setter and a check for value n, and a
    // setter and getter for its timestamp, which ExpectMergeTable drives group by group.
    static const TGroupCase<E> groups[] = {
        {"Sequence", TFieldMask::kSequenceField,
         [](E& e, int n) {
             e.SetSeqType(n);
             // For n 0 the list is one default step, not an empty one.
             e.SetSequence(n ? FullSequenceSteps() : TSequenceSteps{TSequenceStep{}});
         },
         [](const E& e, int n) {
             return e.GetSeqType() == uint32_t(n) &&
                    e.GetSequence() == (n ? FullSequenceSteps() : TSequenceSteps{TSequenceStep{}});
         },
         [](E& e, TDateTime t) { e.SetSeqTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSeqTimestamp(); }},
        {"State", TFieldMask::kSeqStateField, [](E& e, int n) { e.SetState(10 + n); },
         [](const E& e, int n) { return e.GetState() == 10u + n; },
         [](E& e, TDateTime t) { e.SetSeqStateTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSeqStateTimestamp(); }},
        {"Decoder", TFieldMask::kSeqDecoderField, [](E& e, int n) { e.SetSeqDecoder(n ? kGuidB : kGuidA); },
         [](const E& e, int n) { return e.GetSeqDecoder() == (n ? kGuidB : kGuidA); },
         [](E& e, TDateTime t) { e.SetSeqDecoderTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSeqDecoderTimestamp(); }},
        {"StartStep", TFieldMask::kSeqStartStepField, [](E& e, int n) { e.SetSeqStartStep(20 + n); },
         [](const E& e, int n) { return e.GetSeqStartStep() == 20u + n; },
         [](E& e, TDateTime t) { e.SetSeqIDTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSeqIDTimestamp(); }},
        {"CurrentEncoder", TFieldMask::kSeqCurrentEncoderField,
         [](E& e, int n) { e.SetSeqCurrentEncoder(n ? kGuidB : kGuidA); },
         [](const E& e, int n) { return e.GetSeqCurrentEncoder() == (n ? kGuidB : kGuidA); },
         [](E& e, TDateTime t) { e.SetSeqCurrentEncoderTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSeqCurrentEncoderTimestamp(); }},
        {"ParentOfClone", TFieldMask::kSeqParentOfCloneField,
         [](E& e, int n) { e.SetSeqParentOfClone(n ? kGuidB : kGuidA); },
         [](const E& e, int n) { return e.GetSeqParentOfClone() == (n ? kGuidB : kGuidA); },
         [](E& e, TDateTime t) { e.SetSeqParentOfCloneTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetSeqParentOfCloneTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);

    // Only the start step newer on the other side: taken here, and the answer is the base's (nothing to
    // send).
    E mine = Full<E, FillSequence>();
    // Theirs differs from mine only in the start step and its timestamp, so only that group is
    // newer on their side.
    E theirs = Full<E, FillSequence>();
    theirs.SetSeqStartStep(7);
    theirs.SetSeqIDTimestamp(At(Stamp(400)));
    E reply(kDeviceGuid);
    EXPECT_EQ(mine.Reconcile(theirs, reply), kReconcileNothing);
    EXPECT_EQ(mine.GetSeqStartStep(), 7u);
    EXPECT_EQ(mine.GetSeqIDTimestamp().ticks, Stamp(400));
}
