/*
 * Checks the error result classes through TResultFactory: writing a result to bytes and reading it
 * back, building one by type id, cloning, assigning and describing. Written and ReadBack wrap the
 * factory's write and read around a memory stream. Each test casts the rebuilt TResultBase to the
 * expected class with dynamic_cast, so a null cast means the factory built another class or none.
 * The last test cuts each written error short at many lengths and expects every read to throw
 * TVexaException.
 */
#include "core/error_object.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/device_id_conflict_error.h"
#include "core/export_sequence_error.h"
#include "core/result_factory.h"
#include "core/schedule_conflict_error.h"
#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"

using namespace streamable_test;

namespace {

// Writes through the factory into a 512-byte memory stream and returns what PayloadOf takes from
// it, the form that the byte comparisons and ReadBack use.
Bytes Written(const TResultBase& result) {
    TMemoryStream bytes(512);
    TResultFactory::WriteResult(&result, bytes);
    return PayloadOf(bytes);
}

// The caller owns what ReadResult returns, and any exception it throws passes straight to the
// test.
std::unique_ptr<TResultBase> ReadBack(const Bytes& payload) {
    auto bytes = StreamOf(payload);
    return std::unique_ptr<TResultBase>(TResultFactory::ReadResult(*bytes));
}

// Keeps only the low byte of each character up to the terminator, so it is exact only for ASCII
// text; a null text gives an empty string.
std::string Narrow(const TStringEx& text) {
    std::string out;
    for (const WCHAR* p = text; p && *p; ++p) out.push_back(static_cast<char>(*p));
    return out;
}

}  // namespace

// Entity, holder and device id go to the constructor and must come back through the stream
// unchanged, along with code 0x501, which the test never sets.
TEST(ErrorObjects, DeviceIdConflictTravelsWithItsDetail) {
    const TDeviceIdConflictError error(kGuidA, kGuidB, 12);
    const Bytes written = Written(error);
    EXPECT_EQ(written, Join({Hex("4F 01 02 00 03 03 00 00 00 13 01 05 00 00 08"), GuidBytes(kGuidA),
                             Hex("06 00 00 00 00 06 0C 00 00 00 08"), GuidBytes(kGuidB)}));

    std::unique_ptr<TResultBase> read = ReadBack(written);
    const auto* back = dynamic_cast<TDeviceIdConflictError*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetCode(), 0x501u);
    EXPECT_EQ(back->GetDeviceId(), 12u);
    EXPECT_EQ(back->GetHolder(), kGuidB);
    EXPECT_EQ(back->GetEntity(), kGuidA);
    TStringEx text;
    // True only when the code has an entry; the text carries the device id in decimal and the
    // holder's GUID in braces.
    EXPECT_TRUE(back->GetDescription(text));
    EXPECT_EQ(
        Narrow(text),
        "Error 0x501: The Device ID 12 is already use by Device {A1B2C3D4-E5F6-0718-293A-4B5C6D7E8F90}.");
}

// Type ids 1 to 3 each give their own default-built class; an id without a class gives null rather
// than throwing.
TEST(ErrorObjects, FactoryBuildsEachTypeWithItsDefaults) {
    std::unique_ptr<TResultBase> schedule(TResultFactory::CreateResult(1));
    std::unique_ptr<TResultBase> exported(TResultFactory::CreateResult(2));
    std::unique_ptr<TResultBase> device(TResultFactory::CreateResult(3));
    ASSERT_NE(dynamic_cast<TScheduleConflictError*>(schedule.get()), nullptr);
    ASSERT_NE(dynamic_cast<TExportSequenceError*>(exported.get()), nullptr);
    const auto* conflict = dynamic_cast<TDeviceIdConflictError*>(device.get());
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->GetDeviceId(), 0xFFFFFFFFu);
    EXPECT_EQ(conflict->GetCode(), 0x501u);
    EXPECT_EQ(TResultFactory::CreateResult(4), nullptr);
}

// The clone must own its encoder list: clearing the original's conflicts, which also resets its
// code to 0, leaves the copy's two entries in place.
TEST(ErrorObjects, CloneOfAScheduleConflictIsIndependent) {
    TScheduleConflictError error;
    error.AddConflict(kGuidA);
    error.AddConflict(kGuidB);
    std::unique_ptr<TResultBase> clone(TResultFactory::CloneResult(&error));
    auto* copy = dynamic_cast<TScheduleConflictError*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCode(), 1u);
    ASSERT_EQ(copy->GetEncoders().GetCount(), 2u);
    error.ClearConflicts();
    EXPECT_EQ(error.GetCode(), 0u);
    EXPECT_EQ(copy->GetEncoders()[1], kGuidB);

    std::unique_ptr<TResultBase> read = ReadBack(Written(*copy));
    const auto* back = dynamic_cast<TScheduleConflictError*>(read.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetEncoders().GetCount(), 2u);
}

// Assign from a plain TResult takes only code and entity; from another export error it also takes
// time and value, because ResultCast finds that class.
TEST(ErrorObjects, AssignOfAPlainResultKeepsTheOwnFields) {
    TExportSequenceError error(1);
    TDateTime t;
    t.ticks = 5;
    error.SetTime(t);
    error.SetValue(9);
    error.Assign(TResult(0x252, kGuidA));
    EXPECT_EQ(error.GetCode(), 0x252u);
    EXPECT_EQ(error.GetEntity(), kGuidA);
    EXPECT_EQ(error.GetTime().ticks, 5);
    EXPECT_EQ(error.GetValue(), 9u);

    TExportSequenceError other(0x401);
    other.Assign(error);
    EXPECT_EQ(other.GetValue(), 9u);

    TDeviceIdConflictError device(GUID_NULL, GUID_NULL, 1);
    // Unlike the export error, the device conflict has a usable copy assignment; AssignFrom with a
    // plain TResult then changes the code and keeps the device id.
    device = TDeviceIdConflictError(kGuidA, kGuidB, 7);
    EXPECT_EQ(device.GetDeviceId(), 7u);
    EXPECT_TRUE(device.AssignFrom(TResult(3, GUID_NULL)));
    EXPECT_EQ(device.GetCode(), 3u);
    EXPECT_EQ(device.GetDeviceId(), 7u);
}

// A null text in a case means the class has no entry for that code, so GetDescription must return
// false and give a fallback text.
TEST(ErrorObjects, Descriptions) {
    struct Case {
        uint32_t code;
        const char* schedule;
        const char* exported;
    };
    const char* fallback = "There's no description available for this Error Code, please advise Norvane ";
    const Case cases[] = {
        {0, "No Error: The operation completed successfully.",
         "No Error: The operation completed successfully."},
        {1, "There is a conflict with the existing schedules of one or more encoders.",
         "Error: The export sequence failed."},
        {0x401, nullptr, "Error: The export sequence failed has been canceled by the user."},
        {2, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TScheduleConflictError schedule;
        schedule.SetCode(c.code);
        TExportSequenceError exported(c.code);
        TStringEx text;
        EXPECT_EQ(schedule.GetDescription(text), c.schedule != nullptr);
        // rfind from position 0 returns 0 only when the text starts with the fallback prefix, so
        // the schedule error may append to it; the export error's fallback is only checked to hold
        // no line break.
        if (c.schedule)
            EXPECT_EQ(Narrow(text), c.schedule);
        else
            EXPECT_EQ(Narrow(text).rfind(fallback, 0), 0u);
        EXPECT_EQ(exported.GetDescription(text), c.exported != nullptr);
        if (c.exported)
            EXPECT_EQ(Narrow(text), c.exported);
        else
            EXPECT_EQ(Narrow(text).find('\n'), std::string::npos);
    }
}

// Every prefix from 9 bytes up to one short of the whole stream must make the read throw
// TVexaException.
TEST(ErrorObjects, EveryCutOfAnErrorStreamFailsCleanly) {
    TScheduleConflictError schedule;
    schedule.AddConflict(kGuidA);
    TExportSequenceError exported(1);
    const TDeviceIdConflictError device(kGuidA, kGuidB, 12);
    for (const TResultBase* error :
         {static_cast<const TResultBase*>(&schedule), static_cast<const TResultBase*>(&exported),
          static_cast<const TResultBase*>(&device)}) {
        const Bytes whole = Written(*error);
        for (size_t cut = 9; cut < whole.size(); ++cut) {
            SCOPED_TRACE(cut);
            EXPECT_THROW(ReadBack(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut))),
                         TVexaException);
        }
    }
}
