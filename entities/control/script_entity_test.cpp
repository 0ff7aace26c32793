/*
 * Pins the script level's wire form and behaviour: golden bytes for the step list and each
 * argument type, and reading that replaces the steps but drops them all on a hostile count or cut
 * text. It also covers the level's stream order after the levels below, actions, events and casts,
 * the merge rows per group, and CopyFrom under a fixed clock. StepsBytes and ReadSteps round-trip
 * a bare step list through a memory stream with no entity around it. The entity tests rely on
 * RegisterEntityClasses having run before any test in the suite.
 */
#include "entities/control/script_entity.h"

#include <gtest/gtest.h>

#include "core/vexa_exception.h"
#include "entities/applications/application_entities_test_support.h"
#include "entities/control/control_entities_test_support.h"
#include "entities/entity_classes.h"
#include "entities/values/event_action_record.h"
#include "platform/kernel/system_time.h"

using namespace streamable_test;
using namespace control_test;
using application_test::LevelsBelow;

namespace {

class ScriptEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

// Takes the steps by value so a braced list can be passed straight in.
Bytes StepsBytes(TScriptSteps steps) {
    TMemoryStream bytes(512);
    TTypedStream stream(bytes);
    StreamScriptSteps(stream, steps, true);
    return PayloadOf(bytes);
}

// Reads payload as a step list into steps; true when every byte was consumed.
bool ReadSteps(TScriptSteps& steps, const Bytes& payload) {
    auto bytes = StreamOf(payload);
    TTypedStream stream(*bytes);
    StreamScriptSteps(stream, steps, false);
    // The position check catches a reader that stops early without throwing.
    return bytes->GetReadPosition() == bytes->GetSize();
}

}  // namespace

TEST_F(ScriptEntity, StepListGoldenBytes) {
    // An empty list is just its count.
    EXPECT_EQ(StepsBytes({}), Hex("06 00 00 00 00"));
    // One argument VT_I4 5, the other three empty: their types travel without values.
    EXPECT_EQ(
        StepsBytes({Step(9, {I4(5)})}),
        Hex("06 01 00 00 00  03 09 00 00 00  06 04 00 00 00  02 03 00 06 05 00 00 00  02 00 00  02 00 00"
            "  02 00 00"));

    struct Case {
        const char* name;
        VARIANT argument;
        Bytes bytes;
    };
    // Each case is one step with command 0 and the argument in slot 0. The expected bytes are the
    // shared step prefix, the case's own bytes, and then three empty slots. VT_R8 and VT_DATE
    // share their value bytes but differ in type, so the vt check after reading matters.
    const Case cases[] = {
        {"VT_R8", R8(1.5), Hex("02 05 00  0E 00 00 00 00 00 00 F8 3F")},
        {"VT_DATE travels as a double", Date(1.5), Hex("02 07 00  0E 00 00 00 00 00 00 F8 3F")},
        {"VT_BSTR", Text(u"ab"), Hex("02 08 00  0F 04 00 00 00 61 00 62 00")},
        {"null VT_BSTR as the empty text", Text(nullptr), Hex("02 08 00  0F 00 00 00 00")},
        {"VT_BOOL", Bool(VARIANT_TRUE), Hex("02 0B 00  05 FF FF")},
        {"VT_UI1", Byte(3), Hex("02 11 00  01 03")},
        {"VT_I4 negative", I4(-2), Hex("02 03 00  06 FE FF FF FF")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptSteps steps;
        steps.push_back(Step(0, {c.argument}));
        const Bytes expected = Join({Hex("06 01 00 00 00  03 00 00 00 00  06 04 00 00 00"), c.bytes,
                                     Hex("02 00 00  02 00 00  02 00 00")});
        EXPECT_EQ(StepsBytes(steps), expected);
        TScriptSteps read;
        ASSERT_TRUE(ReadSteps(read, expected));
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0], steps[0]);
        EXPECT_EQ(read[0].Arguments[0].vt, c.argument.vt);
        // A read BSTR is a new allocation, so its pointer must differ from the written one.
        // Nullness must match on both sides.
        if (c.argument.vt == VT_BSTR) {
            // A new BSTR of its own; the empty text reads as a null one.
            EXPECT_EQ(read[0].Arguments[0].bstrVal == nullptr, steps[0].Arguments[0].bstrVal == nullptr);
            if (steps[0].Arguments[0].bstrVal) {
                EXPECT_NE(read[0].Arguments[0].bstrVal, steps[0].Arguments[0].bstrVal);
            }
        }
    }
}

// The read list held a different step beforehand. Equality afterwards shows the read replaced the
// list rather than appending to it.
TEST_F(ScriptEntity, ReadingReplacesTheStepsAndKeepsFewerArguments) {
    TScriptSteps steps = FullSteps();
    const Bytes two = StepsBytes(steps);
    TScriptSteps read;
    read.push_back(Step(1, {Text(u"held before")}));
    ASSERT_TRUE(ReadSteps(read, two));
    EXPECT_EQ(read, steps);

    // Fewer than four arguments: the others stay empty.
    const Bytes fewer = Hex("06 01 00 00 00  03 02 00 00 00  06 01 00 00 00  02 03 00 06 07 00 00 00");
    // These bytes declare one argument, so the remaining three slots read as VT_EMPTY and match
    // Step(2, {I4(7)}).
    ASSERT_TRUE(ReadSteps(read, fewer));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], Step(2, {I4(7)}));
}

// A type that carries no value keeps its type, with an empty value, through reading, copying and writing:
// the generator then still renders the arguments after it.
TEST_F(ScriptEntity, ArgumentsOfOtherTypesKeepTheirType) {
    constexpr VARTYPE kError = 10;
    constexpr VARTYPE kDispatch = 9;
    // VT_BYREF combined with VT_BSTR; this is the by-reference text the bytes carry in slot 2.
    constexpr VARTYPE kTextReference = VT_BYREF | VT_BSTR;
    const Bytes bytes =
        Hex("06 01 00 00 00  03 06 00 00 00  06 04 00 00 00"
            "  02 0A 00  02 03 00 06 07 00 00 00  02 08 40  02 09 00");
    TScriptSteps read;
    ASSERT_TRUE(ReadSteps(read, bytes));
    ASSERT_EQ(read.size(), 1u);
    const VARTYPE types[] = {kError, VT_I4, kTextReference, kDispatch};
    for (uint32_t i = 0; i < TScriptStep::kArguments; ++i) EXPECT_EQ(read[0].Arguments[i].vt, types[i]) << i;
    // No value is read for these types, so their pointers stay null.
    EXPECT_EQ(read[0].Arguments[2].pvarVal, nullptr);
    EXPECT_EQ(read[0].Arguments[3].punkVal, nullptr);

    const TScriptStep copy = read[0];
    EXPECT_EQ(copy, read[0]);
    for (uint32_t i = 0; i < TScriptStep::kArguments; ++i) EXPECT_EQ(copy.Arguments[i].vt, types[i]) << i;
    // Rewriting the copy yields the same bytes, which shows the copy kept each type.
    EXPECT_EQ(StepsBytes({copy}), bytes);

    TStringEx text;
    TScriptEntity::WriteStepCase(text, 1, copy);
    // Tracing command 6: the error argument renders nothing but gets a comma because an I4
    // follows. The 7 renders as " 7" plus a comma. The by-reference text renders nothing but gets
    // a comma because the dispatch after it is not VT_EMPTY. The dispatch is last and also renders
    // nothing, giving "GotoPreset, 7,,".
    EXPECT_TRUE(text.Equals(u"\t\tCase 1\r\n\t\t\tm_objVirtualMatrix.GotoPreset, 7,,\r\n\r\n"));
}

// Cases: a huge step count with too few steps behind it, argument counts above four or negative, a
// text length past the end, and a second step cut after a complete first one. Each must throw
// TVexaException.
TEST_F(ScriptEntity, HostileCountsAreRefusedAndNothingLeaks) {
    const TScriptSteps held = FullSteps();
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"step count 0x7FFFFFFF", Join({Hex("06 FF FF FF 7F"), StepsBytes(FullSteps())})},
        {"argument count 0x7FFFFFFF",
         Hex("06 01 00 00 00  03 00 00 00 00  06 FF FF FF 7F  02 08 00 0F 02 00 00 00 61 00")},
        {"argument count 5", Hex("06 01 00 00 00  03 00 00 00 00  06 05 00 00 00")},
        {"argument count -1", Hex("06 01 00 00 00  03 00 00 00 00  06 FF FF FF FF")},
        {"text cut", Hex("06 01 00 00 00  03 00 00 00 00  06 01 00 00 00  02 08 00  0F 08 00 00 00 61 00")},
        {"second step cut after a text",
         Join({Hex("06 02 00 00 00  03 00 00 00 00  06 01 00 00 00  02 08 00  0F 02 00 00 00 61 00"),
               Hex("03 00 00 00 00  06 01 00 00 00  02 08 00")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TScriptSteps steps = held;
        EXPECT_THROW(ReadSteps(steps, c.bytes), TVexaException);
        // Neither the held FullSteps nor a partly read list survives a failed read; even a fully
        // read first step is dropped.
        EXPECT_TRUE(steps.empty());
    }
}

TEST_F(ScriptEntity, StreamsTheFlagFirstThenCodeAndSteps) {
    const TScriptEntity empty(kDeviceGuid);
    EXPECT_EQ(empty.GetEntityType(), 21u);
    // The bare entity adds only "0C 00": the flag without timestamps and no group present, so no
    // values and no timestamps follow.
    EXPECT_EQ(Streamed(empty, 0), Join({LevelsBelow<TNetworkDeviceEntity>(empty, 0), Hex("0C 00")}));

    const TScriptEntity script = Full<TScriptEntity, FillScript>();
    // "<component/>" is 12 UTF-16 characters, so its byte length is 24, written 0x18 after tag 0F.
    Bytes code = Hex("0F 18 00 00 00");
    for (char c : std::string("<component/>")) code = Join({code, Bytes{uint8_t(c), 0}});
    // The code comes before the steps, then the two timestamps, each behind a 07. This matches the
    // order of FieldGroups' form.
    EXPECT_EQ(Streamed(script, 1),
              Join({LevelsBelow<TNetworkDeviceEntity>(script, 1), Hex("0C 01"), code, StepsBytes(FullSteps()),
                    Hex("07"), Ticks(Stamp(300)), Hex("07"), Ticks(Stamp(301))}));
    ExpectTravelsWhole(script);

    // The target starts with a step of its own, so the result also shows that reading replaces the
    // list.
    TScriptEntity read(GUID_NULL);
    read.SetScriptIL({Step(1)});
    ASSERT_TRUE(ReadInto(read, Streamed(script, 1)));
    EXPECT_EQ(read.GetScriptIL(), FullSteps());
}

TEST_F(ScriptEntity, ActionsEventsRunningAndCasts) {
    TScriptEntity script(kDeviceGuid);
    // GetIsRunning is overridden to return 1, so whatever SetIsRunning stores never shows.
    script.SetIsRunning(0);
    EXPECT_EQ(script.GetIsRunning(), 1u);
    EXPECT_TRUE(script.IsReplicated());
    // Probes both sides of each bound of the inclusive range.
    for (uint32_t id : {0x1000u, 0x1001u, 0x1003u, 0x1004u})
        EXPECT_EQ(script.IsActionSupported(id), id >= 0x1001 && id <= 0x1003) << id;
    EXPECT_TRUE(script.IsEventSupported(0x40000515));
    EXPECT_FALSE(script.IsEventSupported(0x40000516));
    TSupportedActionList actions;
    EXPECT_TRUE(script.EnumSupportedActions(actions));
    ASSERT_EQ(actions.GetCount(), 3u);
    EXPECT_EQ(actions[2].GetId(), 0x1003u);
    TEventList events;
    EXPECT_TRUE(script.EnumSupportedEvents(events));
    ASSERT_EQ(events.GetCount(), 1u);
    EXPECT_EQ(events[0].GetEventId(), 0x40000515u);

    // Every class along the chain casts to the same address; an unrelated class is refused.
    for (uint32_t id : {kClassScriptEntity, kClassNetworkDeviceEntity, kClassDeviceEntity, kClassEntity}) {
        void* out = nullptr;
        EXPECT_TRUE(script.CastTo(id, &out)) << id;
        EXPECT_EQ(out, &script);
    }
    void* out = nullptr;
    EXPECT_FALSE(script.CastTo(kClassSequenceEntity, &out));

    // SetScriptIL copies; ClearScriptIL keeps presence.
    TScriptSteps steps = FullSteps();
    // The local list is cleared after the set, and the entity still holds its own copy.
    script.SetScriptIL(steps);
    steps.clear();
    EXPECT_EQ(script.GetScriptIL(), FullSteps());
    script.ClearScriptIL();
    EXPECT_TRUE(script.GetScriptIL().empty());
    EXPECT_TRUE(script.GetFieldMask().HasScriptILField());
}

TEST_F(ScriptEntity, MergeTable) {
    using E = TScriptEntity;
    // Each row gives ExpectMergeTable a setter and a checker for variants 0 and 1, plus the
    // group's timestamp accessors.
    static const TGroupCase<E> groups[] = {
        {"ScriptCode", TFieldMask::kScriptCodeField,
         [](E& e, int n) { e.SetScriptCode(n ? u"one" : u"zero"); },
         [](const E& e, int n) { return e.GetScriptCode().Equals(n ? u"one" : u"zero"); },
         [](E& e, TDateTime t) { e.SetScriptCodeTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetScriptCodeTimestamp(); }},
        // Merged steps are copies of their own, texts included.
        {"ScriptIL", TFieldMask::kScriptILField,
         [](E& e, int n) { e.SetScriptIL(n ? FullSteps() : TScriptSteps{Step(1, {Text(u"zero")})}); },
         [](const E& e, int n) {
             return n ? e.GetScriptIL() == FullSteps()
                      : e.GetScriptIL() == TScriptSteps{Step(1, {Text(u"zero")})};
         },
         [](E& e, TDateTime t) { e.SetScriptILTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetScriptILTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);

    const TScriptEntity source = Full<TScriptEntity, FillScript>();
    TScriptEntity copy(kDeviceGuid);
    ASSERT_TRUE(copy.CopyFrom(source, false));
    // The copied text in step 1 has its own BSTR, not the source's pointer.
    EXPECT_NE(copy.GetScriptIL()[1].Arguments[0].bstrVal, source.GetScriptIL()[1].Arguments[0].bstrVal);
}

// CopyFrom stamping now stamps the copy's groups and never writes into its source: a source handed in as
// const (a directory's answer, a stored copy) must not change under its holder.
TEST_F(ScriptEntity, CopyFromStampingNowLeavesTheSourceAlone) {
    const int64_t nowTicks = 130604389499160000;  // a whole millisecond
    // The 64-bit tick count is split into its low and high DWORD for the fake clock.
    test_clock::FakeSystemTime clock({static_cast<DWORD>(nowTicks), static_cast<DWORD>(nowTicks >> 32)});
    const TScriptEntity source = Full<TScriptEntity, FillScript>();
    const TScriptEntity before = source;
    TScriptEntity copy(GUID_NULL);
    EXPECT_TRUE(copy.CopyFrom(source, true));
    EXPECT_EQ(copy.GetScriptCodeTimestamp().ticks, nowTicks);
    EXPECT_EQ(copy.GetScriptILTimestamp().ticks, nowTicks);
    EXPECT_EQ(copy.GetScriptIL(), FullSteps());
    // StateOf compares the whole source before and after, so stamping must write only into the
    // copy.
    EXPECT_EQ(StateOf(source), StateOf(before));
}
