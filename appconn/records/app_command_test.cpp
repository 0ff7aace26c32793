/*
 * Checks the marshalled form and the copying of all fifteen command kinds against expected bytes.
 * Sample builds each kind through the factory with the shared base fields (FillBase) and every own
 * field moved away from its default (kFillOwn, indexed by kind). Marshal and Unmarshal run the
 * factory's write and read over a memory stream. The tests cover exact bytes, round trips and
 * clones, default codes, unknown kinds, wrong stamps and truncated bodies, hostile counts, the
 * kind-3 mask read, CastTo, and Assign across kinds.
 */
#include <gtest/gtest.h>

#include <functional>

#include "appconn/records/app_command_factory.h"
#include "appconn/records/app_command_kinds.h"
#include "core/memory_stream.h"
#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"

using namespace streamable_test;

namespace {

// The stamp 0x0002014F, least significant byte first.
const Bytes kStamp = Hex("4F 01 02 00");
// FillBase's fields as written: 01 2A is Code 42 (tag 1), 08 and GUID A is Guid, 03 FF FF FF FF is
// Param1 -1, and 03 02 00 00 00 is Param2 2, each integer least significant byte first.
const Bytes kBaseOfSample = Join({Hex("01 2A 08"), GuidBytes(kGuidA), Hex("03 FF FF FF FF 03 02 00 00 00")});

Bytes Marshal(const TAppCommand& command) {
    TMemoryStream bytes(512);
    TAppCommandFactory::WriteCommand(command, bytes);
    return PayloadOf(bytes);
}

std::unique_ptr<TAppCommand> Unmarshal(const Bytes& payload, bool* allRead = nullptr) {
    auto bytes = StreamOf(payload);
    std::unique_ptr<TAppCommand> command = TAppCommandFactory::ReadCommand(*bytes);
    // True only when the read stopped exactly at the message's end, which tells a full read from
    // one that left the kind's own part unread.
    if (allRead) *allRead = bytes->GetReadPosition() == bytes->GetSize();
    return command;
}

Bytes KindElement(uint32_t kind) {
    // Tag 3 followed by the four bytes of the kind, lowest first; kind 14 gives 03 0E 00 00 00.
    return Bytes{3, uint8_t(kind), uint8_t(kind >> 8), uint8_t(kind >> 16), uint8_t(kind >> 24)};
}

// Code 42, Guid A, Param1 -1, Param2 2: the base part of every sample.
void FillBase(TAppCommand& command) {
    command.SetCode(42);
    command.Guid = kGuidA;
    command.Param1 = -1;
    command.Param2 = 2;
}

template <class Command>
Command& As(TAppCommand& command) {
    // Reaches a kind's own fields through CastTo; the test fails when the command is of another
    // kind.
    TAppCommand* cast = nullptr;
    EXPECT_TRUE(command.CastTo(Command::kKind, &cast));
    return static_cast<Command&>(*cast);
}

// Each kind with every own field away from its default.
const std::function<void(TAppCommand&)> kFillOwn[15] = {
    [](TAppCommand&) {},
    [](TAppCommand& c) {
        As<TGuidByteCommand>(c).Guid2 = kGuidB;
        As<TGuidByteCommand>(c).ByteValue = 0xAB;
    },
    [](TAppCommand& c) {
        As<TShortGuidsCommand>(c).ShortValue = -3;
        As<TShortGuidsCommand>(c).Guid2 = kGuidB;
        As<TShortGuidsCommand>(c).Guid3 = kGuidC;
    },
    [](TAppCommand& c) {
        auto& k = As<TInfoRecordCommand>(c);
        k.Info.Number = 8;
        k.Info.Text5 = u"five";
        // 28 bits take 4 bytes, with the last byte only half used.
        k.Mask.Allocate(28);
        for (uint32_t bit : {0u, 1u, 2u, 3u, 12u, 13u, 14u, 15u, 17u, 19u, 21u, 23u, 24u, 26u})
            k.Mask.SetBit(bit, 1);
    },
    [](TAppCommand& c) {
        As<TValuesGuidCommand>(c).Value1 = -4;
        As<TValuesGuidCommand>(c).Value2 = 4;
        As<TValuesGuidCommand>(c).Guid2 = kGuidB;
    },
    [](TAppCommand& c) {
        auto& k = As<TFourDwordCommand>(c);
        k.Value1 = 1, k.Value2 = 2, k.Value3 = 3, k.Value4 = 0xFFFFFFFF;
    },
    [](TAppCommand&) {},
    [](TAppCommand&) {},
    [](TAppCommand& c) { As<TIntCommand>(c).Value = -8; },
    [](TAppCommand& c) {
        auto& k = As<TGuidIntCommand>(c);
        k.Guid2 = kGuidB, k.Value1 = -9, k.Value2 = 9;
    },
    [](TAppCommand& c) { As<TDwordCommand>(c).Value = 10; },
    [](TAppCommand& c) {
        auto& k = As<TDwordGuidsCommand>(c);
        k.Guid2 = kGuidB, k.Guid3 = kGuidC, k.Value = 11;
    },
    [](TAppCommand& c) {
        auto& k = As<TEventActionCommand>(c);
        k.Guid2 = kGuidB, k.Value1 = 12, k.Guid3 = kGuidC, k.Guid4 = kGuidA, k.Guid5 = kGuidB;
        k.Value2 = 5, k.Value3 = 6;
        k.Event.SetNotes(u"event");
        k.Action = TEventActionRecord(7, kGuidC, 70, u"action");
    },
    [](TAppCommand& c) {
        As<TDwordGuidCommand>(c).Guid2 = kGuidC;
        As<TDwordGuidCommand>(c).Value = 13;
    },
    [](TAppCommand& c) {
        auto& k = As<TGuidListCommand>(c);
        k.Guids.Add(kGuidA), k.Guids.Add(kGuidB);
        k.Flag = true;
    },
};

std::unique_ptr<TAppCommand> Sample(uint32_t kind) {
    // Building through the factory means each sample's class comes from the kind table, and
    // kFillOwn[kind] has to match that class or As fails.
    std::unique_ptr<TAppCommand> command = TAppCommandFactory::CreateCommand(kind);
    FillBase(*command);
    kFillOwn[kind](*command);
    return command;
}

}  // namespace

TEST(AppCommand, GoldenBytesOfKinds0_5_14AndKind3WithoutBits) {
    // An element of tag 15 with a 4-byte zero, which the default Info body is expected to hold six
    // times.
    const Bytes empty = Hex("0F 00 00 00 00");
    // Tag 7 followed by the ticks of 1 January 2003, as Ticks encodes them.
    const Bytes date2003 = Join({Hex("07"), Ticks(TDateTime(2003, 1, 1).ticks)});
    struct Case {
        uint32_t kind;
        std::function<void(TAppCommand&)> fill;
        Bytes expected;
    };
    // Kind 5's own part is four tag-6 elements (1, 2, 3, 0xFFFFFFFF). Kind 14's part is the count
    // 3 as a tag-6 element, each GUID after a tag 8, then the flag as 0C 01. Kind 3 with no bits
    // ends in the count 03 00 00 00 00 after Info's body.
    const Case cases[] = {
        {0, FillBase, Join({kStamp, KindElement(0), kBaseOfSample})},
        {5, [](TAppCommand& c) { FillBase(c), kFillOwn[5](c); },
         Join({kStamp, KindElement(5), kBaseOfSample,
               Hex("06 01 00 00 00 06 02 00 00 00 06 03 00 00 00 06 FF FF FF FF")})},
        // Three GUIDs and the flag: the count, the GUIDs, one bool.
        {14,
         [](TAppCommand& c) {
             FillBase(c);
             auto& k = As<TGuidListCommand>(c);
             k.Guids.Add(kGuidA), k.Guids.Add(kGuidB), k.Guids.Add(kGuidC);
             k.Flag = true;
         },
         Join({kStamp, KindElement(14), kBaseOfSample, Hex("06 03 00 00 00 08"), GuidBytes(kGuidA), Hex("08"),
               GuidBytes(kGuidB), Hex("08"), GuidBytes(kGuidC), Hex("0C 01")})},
        // No bits: the count 0 and no byte buffer.
        {3, FillBase,
         Join({kStamp, KindElement(3), kBaseOfSample, Hex("03 00 00 00 00"), empty, empty, empty, empty,
               empty, empty, date2003, date2003, Hex("03 00 00 00 00")})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each case fills a fresh factory command, so any own field the case leaves alone keeps
        // its default in the expected bytes.
        std::unique_ptr<TAppCommand> command = TAppCommandFactory::CreateCommand(c.kind);
        c.fill(*command);
        EXPECT_EQ(Marshal(*command), c.expected);
    }
}

TEST(AppCommand, EveryKindRoundTripsAndClonesWithItsOwnFields) {
    for (uint32_t kind = 0; kind <= 14; ++kind) {
        SCOPED_TRACE(kind);
        std::unique_ptr<TAppCommand> sample = Sample(kind);
        EXPECT_EQ(sample->GetKind(), kind);
        const Bytes written = Marshal(*sample);

        // Every kind must consume the whole message; a kind whose read stopped early would leave
        // allRead false.
        bool allRead = false;
        std::unique_ptr<TAppCommand> read = Unmarshal(written, &allRead);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(allRead);
        EXPECT_EQ(read->GetKind(), kind);
        // Writing back what was read must give the same bytes, which shows every own field
        // survived the read and not just the length.
        EXPECT_EQ(Marshal(*read), written);

        std::unique_ptr<TAppCommand> clone = TAppCommandFactory::CloneCommand(*sample);
        EXPECT_EQ(clone->GetKind(), kind);
        // CloneCommand goes through CreateCommand and Assign, so equal bytes show that AssignOwn
        // copies every own field.
        EXPECT_EQ(Marshal(*clone), written);
        // A fresh default differs from the sample in its own fields too (kinds 6 and 7 have none).
        std::unique_ptr<TAppCommand> plain = TAppCommandFactory::CreateCommand(kind);
        FillBase(*plain);
        EXPECT_EQ(Marshal(*plain) == written, kind == 0 || kind == 6 || kind == 7);
        EXPECT_TRUE(TAppCommandFactory::ReleaseCommand(clone));
        EXPECT_EQ(clone, nullptr);
    }
}

TEST(AppCommand, DefaultCodesAndTheKindsThatShareALayout) {
    // Indexed by kind; kinds 1 and 2 share 19.
    const uint8_t codes[15] = {0, 19, 19, 12, 25, 9, 27, 28, 35, 36, 37, 38, 39, 42, 46};
    for (uint32_t kind = 0; kind <= 14; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(TAppCommandFactory::CreateCommand(kind)->IsCode(codes[kind]));
    }
    // Kinds 6 and 7 with equal base fields differ only in the kind.
    Bytes six = Marshal(*Sample(6));
    const Bytes seven = Marshal(*Sample(7));
    // Byte 5 is the low byte of the kind: the 4 stamp bytes come first, then the tag 3 at index 4.
    ASSERT_EQ(six[5], 6);
    six[5] = 7;
    EXPECT_EQ(six, seven);
}

TEST(AppCommand, UnknownKindsReadAsKind0WithTheBaseFields) {
    for (uint32_t kind : {15u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(kind);
        // A kind-5 body under an unknown kind: only the base part is read.
        Bytes message = Marshal(*Sample(5));
        const Bytes kindElement = KindElement(kind);
        // Overwrites the kind element at byte 4, right after the stamp, and keeps the kind-5 body
        // behind it.
        std::copy(kindElement.begin(), kindElement.end(), message.begin() + 4);
        bool allRead = true;
        std::unique_ptr<TAppCommand> read = Unmarshal(message, &allRead);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetKind(), 0u);
        // The four tag-6 values of kind 5's own part are left unread.
        EXPECT_FALSE(allRead);
        EXPECT_TRUE(read->IsCode(42));
        EXPECT_EQ(read->Guid, kGuidA);
        EXPECT_EQ(read->Param1, -1);
        EXPECT_EQ(read->Param2, 2);
        EXPECT_EQ(TAppCommandFactory::CreateCommand(kind)->GetKind(), 0u);
    }
}

TEST(AppCommand, WrongStampGivesNullAndMalformedBodiesThrow) {
    // Only the stamp's last byte differs (01 instead of 00), and that alone gives null.
    EXPECT_EQ(Unmarshal(Join({Hex("4F 01 02 01"), KindElement(0), kBaseOfSample})), nullptr);
    const Bytes good = Marshal(*Sample(12));
    // Every cut, from 4 bytes (the stamp alone) up to one byte short of the whole kind-12 message,
    // must throw rather than return a partial command. Kind 12's body covers integers, GUIDs and
    // both records.
    for (size_t n = 4; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(Unmarshal(Bytes(good.begin(), good.begin() + n)), TVexaException);
    }
}

TEST(AppCommand, HostileCountsAreRefused) {
    const Bytes prefix3 = [] {
        const Bytes full = Marshal(*TAppCommandFactory::CreateCommand(3));
        // The last 5 bytes of a default kind-3 message are the count element 03 00 00 00 00, so
        // each case appends its own count and buffer after Info's body.
        return Bytes(full.begin(), full.end() - 5);  // without the bit count
    }();
    const Bytes prefix14 = Join({kStamp, KindElement(14), kBaseOfSample});
    struct Case {
        const char* name;
        Bytes message;
    };
    // 0xFFFFFFFF bits need 0x20000000 bytes and 0x7FFFFFFF bits need 0x10000000, far more than
    // remain. 64 bits need 8 bytes, but only the 5 of the empty buffer element remain. 9 bits need
    // 2 of the 6 bytes left, but the buffer claims 9 bytes where only 1 follows. The kind-14 cases
    // give a count that the remaining GUIDs cannot fill.
    const Case cases[] = {
        {"kind 3, 0xFFFFFFFF bits, one byte", Join({prefix3, Hex("03 FF FF FF FF 0B 01 00 00 00 FF")})},
        {"kind 3, 0x7FFFFFFF bits, no buffer", Join({prefix3, Hex("03 FF FF FF 7F")})},
        {"kind 3, 64 bits, an empty buffer: 8 bytes, 5 left",
         Join({prefix3, Hex("03 40 00 00 00 0B 00 00 00 00")})},
        {"kind 3, 9 bits, a buffer length past the end",
         Join({prefix3, Hex("03 09 00 00 00 0B 09 00 00 00 FF")})},
        {"kind 14, count 0x7FFFFFFF",
         Join({prefix14, Hex("06 FF FF FF 7F 08"), GuidBytes(kGuidA), Hex("0C 01")})},
        {"kind 14, count past the GUIDs", Join({prefix14, Hex("06 02 00 00 00 08"), GuidBytes(kGuidA)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(Unmarshal(c.message), TVexaException);
    }
}

TEST(AppCommand, Kind3MaskTakesWhatItsBufferHolds) {
    const Bytes full = Marshal(*TAppCommandFactory::CreateCommand(3));
    const Bytes prefix(full.begin(), full.end() - 5);
    struct Case {
        const char* name;
        Bytes mask;  // bit count and buffer as sent
        uint32_t bits;
        Bytes bytes;  // the mask read
    };
    // In the expected bytes, any byte the buffer does not reach is 00, because the factory's fresh
    // mask is zero and a new count reallocates it. Buffer bytes past the mask's byte count are
    // read and dropped, which keeps allRead true.
    const Case cases[] = {
        {"12 bits with 3 bytes: the third is consumed and ignored",
         Hex("03 0C 00 00 00 0B 03 00 00 00 AA BB CC"), 12, Hex("AA BB")},
        {"12 bits with 2 bytes", Hex("03 0C 00 00 00 0B 02 00 00 00 AA BB"), 12, Hex("AA BB")},
        // The bytes the buffer does not cover stay zero, as in a command fresh from the factory.
        {"9 bits with 1 byte", Hex("03 09 00 00 00 0B 01 00 00 00 FF"), 9, Hex("FF 00")},
        {"28 bits with 1 byte", Hex("03 1C 00 00 00 0B 01 00 00 00 F0"), 28, Hex("F0 00 00 00")},
        {"28 bits with an empty buffer", Hex("03 1C 00 00 00 0B 00 00 00 00"), 28, Hex("00 00 00 00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool allRead = false;
        std::unique_ptr<TAppCommand> read = Unmarshal(Join({prefix, c.mask}), &allRead);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(allRead);
        auto& k = As<TInfoRecordCommand>(*read);
        EXPECT_EQ(k.Mask.GetBitCount(), c.bits);
        EXPECT_EQ(Bytes(k.Mask.GetBytes(), k.Mask.GetBytes() + k.Mask.GetByteCount()), c.bytes);
        // Written back whole.
        const Bytes rewritten = Marshal(k);
        EXPECT_EQ(Bytes(rewritten.end() - static_cast<std::ptrdiff_t>(c.bytes.size()), rewritten.end()),
                  c.bytes);
    }
}

TEST(AppCommand, CastToAnswersTheOwnKindAndKind0) {
    std::unique_ptr<TAppCommand> five = TAppCommandFactory::CreateCommand(5);
    TAppCommand* out = nullptr;
    EXPECT_TRUE(five->CastTo(5, &out));
    EXPECT_EQ(out, five.get());
    out = nullptr;
    EXPECT_TRUE(five->CastTo(0, &out));
    EXPECT_EQ(out, five.get());
    // A failed cast also resets out to null, even though the success before it had set it.
    EXPECT_FALSE(five->CastTo(4, &out));
    EXPECT_EQ(out, nullptr);
    std::unique_ptr<TAppCommand> zero = TAppCommandFactory::NewCommand(kGuidB, 3, 4, 5);
    // A kind-0 command answers only kind 0; its code is 3, hence IsNotCode(4).
    EXPECT_FALSE(zero->CastTo(5, &out));
    EXPECT_TRUE(zero->IsNotCode(4));
}

TEST(AppCommand, AssignAcrossKindsCopiesTheBaseFieldsOnlyAndKeepsTheKind) {
    std::unique_ptr<TAppCommand> target = Sample(8);
    std::unique_ptr<TAppCommand> source = TAppCommandFactory::NewCommand(kGuidC, 7, 70, 71);
    // The source is kind 0, so the kind-8 CastTo inside Assign fails: the base fields are copied
    // and Value keeps -8.
    target->Assign(*source);
    EXPECT_EQ(target->GetKind(), 8u);
    EXPECT_TRUE(target->IsCode(7));
    EXPECT_EQ(target->Guid, kGuidC);
    EXPECT_EQ(As<TIntCommand>(*target).Value, -8);
    // Self-assignment returns at once, leaving Param2 at the 71 just copied.
    target->Assign(*target);
    EXPECT_EQ(target->Param2, 71);
}

TEST(AppCommand, CloneOfKind12CopiesItsRecords) {
    std::unique_ptr<TAppCommand> sample = Sample(12);
    std::unique_ptr<TAppCommand> clone = TAppCommandFactory::CloneCommand(*sample);
    auto& original = As<TEventActionCommand>(*sample);
    auto& copy = As<TEventActionCommand>(*clone);
    EXPECT_TRUE(copy.Action.Equals(original.Action));
    EXPECT_TRUE(copy.Event.Equals(original.Event));
    EXPECT_EQ(copy.Event.GetId(), 0x40000000u);
    // Changing the original's Action after cloning leaves the copy's Action unchanged, so the
    // clone holds its own record.
    original.Action.SetNotes(u"changed");
    EXPECT_FALSE(copy.Action.Equals(original.Action));
}
