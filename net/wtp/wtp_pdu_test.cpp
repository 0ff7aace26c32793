/*
 * Tests the encoding and decoding of WTP PDUs. Built Invoke, Result, Ack and Abort PDUs are
 * compared octet for octet with expected hex. Parsed datagrams are checked for their transaction
 * key, their typed fields and the shortest length each type accepts. TPI walks are checked to stay
 * inside the PDU, and the concatenation container is checked for capacity, for
 * single-versus-several output and for its entry walk. Parse and AckWithExitData turn hex strings
 * into PDUs through the wtp_testing helpers.
 */
#include "net/wtp/wtp_pdu.h"

#include <gtest/gtest.h>

#include "Os/timer_manager.h"
#include "net/wtp/wtp_concatenated_pdu.h"
#include "net/wtp/wtp_test_support.h"
#include "net/wtp/wtp_tpi.h"

namespace {

using wtp_testing::Bytes;
using wtp_testing::FromHex;
using wtp_testing::Hex;
using wtp_testing::SendHex;

// Port and address 0 make the key one of our own transactions, so a built PDU writes the TID as
// given: kTid(0x1234) encodes as "12 34".
constexpr TTransactionKey kTid(WORD tid) {
    return {0, 0, tid};
}

// The default source address and port are what the key of a peer-started Invoke carries in the
// keying test.
std::unique_ptr<TPdu> Parse(const std::string& hex, DWORD address = 0x0A000001, DWORD port = 9000) {
    const Bytes bytes = FromHex(hex);
    return TPdu::Create(bytes.data(), static_cast<DWORD>(bytes.size()), address, port);
}

// The Ack carries TID 0x1234 and TID flag 0. The TPI header grows with the data: "0A" for 2
// octets, "0B" for 3, and the long form "0C 04" for 4. Carrying a TPI sets bit 7 of octet 0, so 18
// becomes 98.
std::string AckWithExitData(const std::string& exitData) {
    const Bytes data = FromHex(exitData);
    const TInfoTpi tpi(data.data(), static_cast<DWORD>(data.size()));
    return Hex(TAckPdu(kTid(0x1234), 0, &tpi));
}

TEST(WtpPdu, BuiltPdusHaveTheirGoldenOctets) {
    const Bytes data = {0x41, 0x42};
    TInvokePdu first(kTid(0), 2, data.data(), 2, 1, 0x7F000001, 4000);
    EXPECT_EQ("0E 00 00 32 41 42", Hex(first));  // TID 0: TIDnew (bit 5) with U/P and class 2
    // SetRid sets bit 0 of an Invoke's first octet, so 0E becomes 0F.
    first.SetRid();
    EXPECT_EQ("0F 00 00 32 41 42", Hex(first));
    // TID 1 gets no TIDnew bit, and class 1 with U/P 0 leaves the fourth octet at 01.
    EXPECT_EQ("0E 00 01 01", Hex(TInvokePdu(kTid(1), 1, nullptr, 0, 0, 0, 0)));
    // Class 7 keeps only its two low bits (3). U/P 6 has bit 0 clear, so the U/P bit 0x10 seen in
    // "32" stays off, giving 03.
    EXPECT_EQ("0E 7F FF 03",
              Hex(TInvokePdu(kTid(0x7FFF), 7, nullptr, 0, 6, 0, 0)));  // only TCL bits and bit 0 of U/P
    // The destination given to the constructor is kept for sending but never appears in the
    // octets.
    EXPECT_EQ(0x7F000001u, first.GetDestinationAddress());
    EXPECT_EQ(4000u, first.GetDestinationPort());

    // This key has a port and address, and its TID 0x8005 is written as stored, bit 15 included.
    EXPECT_EQ("16 80 05 41 42", Hex(TResultPdu({1, 2, 0x8005}, data.data(), 2)));
    EXPECT_EQ("18 12 34", Hex(TAckPdu(kTid(0x1234), 0, nullptr)));
    // TID flag 1 adds 0x04 to octet 0: 18 becomes 1C.
    EXPECT_EQ("1C 12 34", Hex(TAckPdu(kTid(0x1234), 1, nullptr)));
    EXPECT_EQ("98 12 34 0A 01 02", AckWithExitData("01 02"));
    EXPECT_EQ("98 12 34 0B 01 02 03", AckWithExitData("01 02 03"));
    EXPECT_EQ("98 12 34 0C 04 01 02 03 04", AckWithExitData("01 02 03 04"));

    // Abort type 1 fills the low bits of octet 0 (20 becomes 21), and reason 5 is the fourth
    // octet.
    TAbortPdu abort(kTid(0x1234), 1, 5);
    EXPECT_EQ("21 12 34 05", Hex(abort));
    abort.SetRid();  // an Abort carries no RID: bit 0 is its type
    EXPECT_EQ("21 12 34 05", Hex(abort));
    EXPECT_EQ("20 00 00 01", Hex(TAbortPdu(kTid(0), 0, 0x101)));  // the reason's low 8 bits
}

TEST(WtpPdu, ParsedPdusAreKeyedByTheDirectionOfTheirTid) {
    // Bit 15 set means the sender answers one of ours. The key gets port and address 0, and the
    // TID has bit 15 cleared: 0x8005 becomes 5.
    const auto answer = Parse("18 80 05");  // the sender answers our transaction 5
    ASSERT_NE(nullptr, answer);
    EXPECT_EQ(TTransactionKey(0, 0, 5), answer->GetKey());
    // Bit 15 clear means a transaction the sender started. The key carries the source port and
    // address, with bit 15 set on the TID: 5 becomes 0x8005.
    const auto invoke = Parse("0E 00 05 12 41");  // the sender started its transaction 5
    ASSERT_NE(nullptr, invoke);
    EXPECT_EQ(TTransactionKey(9000, 0x0A000001, 0x8005), invoke->GetKey());
    const auto& typed = static_cast<const TInvokePdu&>(*invoke);
    // The fourth octet 12 decodes to class 2 with the user-ack bit 0x10 set.
    EXPECT_EQ(2u, typed.GetClass());
    EXPECT_EQ(1u, typed.GetUserAck());
    EXPECT_TRUE(typed.IsVersionZero());
    EXPECT_EQ("41", Hex(typed.GetUserData(), typed.GetUserDataLength()));
    EXPECT_EQ(0x0A000001u, invoke->GetSourceAddress());
    EXPECT_EQ(9000u, invoke->GetSourcePort());

    // Abort type 3 comes from the low bits of 23, and reason 9 from the fourth octet.
    const auto abort = Parse("23 80 05 09");
    EXPECT_EQ(3u, static_cast<const TAbortPdu&>(*abort).GetAbortType());
    EXPECT_EQ(9u, static_cast<const TAbortPdu&>(*abort).GetReason());
    EXPECT_EQ(1u, static_cast<const TAckPdu&>(*Parse("1C 80 05")).GetTidFlag());
    EXPECT_EQ(TTransactionKey::Null(),
              Parse("00 03 18 80 05")->GetKey());  // a concatenation is no transaction's
}

TEST(WtpPdu, EveryTypeIsRefusedBelowItsFixedHeaderAndTypesEightToFifteenAlways) {
    struct Case {
        BYTE octet0;
        DWORD header;  // 0: never parses
    };
    // The type sits in bits 3 to 6 of octet 0. For example, 0x40 >> 3 is 8 and 0x78 >> 3 is 15,
    // and 0xF8 also sets bit 7 yet still gives 15. The header lengths are 1 for a concatenation, 3
    // for Result and Ack, and 4 for the others.
    const Case cases[] = {{0x00, 1}, {0x0E, 4}, {0x16, 3}, {0x18, 3}, {0x20, 4}, {0x28, 4},
                          {0x30, 4}, {0x38, 4}, {0x40, 0}, {0x48, 0}, {0x78, 0}, {0xF8, 0}};
    EXPECT_EQ(nullptr, TPdu::Create(nullptr, 0, 0, 0));  // empty
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.octet0));
        // Every other octet is zero, so only the length decides, and each length from 1 to 8 is
        // tried.
        Bytes bytes(8, 0);
        bytes[0] = c.octet0;
        for (DWORD length = 1; length <= 8; ++length) {
            const auto pdu = TPdu::Create(bytes.data(), length, 0, 0);
            // A PDU exists exactly when the type parses and the length reaches its fixed header.
            EXPECT_EQ(c.header != 0 && length >= c.header, pdu != nullptr) << length;
            if (pdu) {
                EXPECT_EQ(TPdu::TypeOf(c.octet0), pdu->GetType());
            }
        }
    }
}

TEST(WtpPdu, TpiWalksStayWithinThePdu) {
    struct Case {
        const char* name;
        const char* pdu;
        std::vector<std::string> tpis;  // GetTpi(0), (1), (5)
        const char* userData;
    };
    // In "two TPIs then user data", 8E sets CON. The TPI 88 has bit 7 set, so another TPI follows.
    // 0A is a short TPI whose low bits give 2 data octets, and with bit 7 clear the user data
    // starts after it. An index past the last TPI returns the last one found.
    const Case cases[] = {
        {"no CON", "18 00 07", {"", "", ""}, ""},
        {"an Invoke of 4 octets", "0E 00 07 01", {"", "", ""}, ""},
        {"two TPIs then user data", "8E 00 07 01 88 0A 01 02 41 42", {"88", "0A 01 02", "0A 01 02"}, "41 42"},
        {"a long TPI running past the end", "98 00 07 0C 05 01 02", {"", "", ""}, ""},
        {"a long TPI without its length octet", "98 00 07 0C", {"", "", ""}, ""},
        {"CON with nothing after the header", "98 00 07", {"", "", ""}, ""},
        {"a short TPI running past the end", "98 00 07 0B 01", {"", "", ""}, ""},
        {"a second TPI running past the end", "98 00 07 89 01 0A 02", {"89 01", "", ""}, ""},
        {"a long TPI of 0 octets", "98 00 07 0C 00 41", {"0C 00", "0C 00", "0C 00"}, "41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pdu = Parse(c.pdu);
        ASSERT_NE(nullptr, pdu);
        const DWORD indexes[] = {0, 1, 5};
        for (size_t i = 0; i < 3; ++i) {
            const BYTE* tpi = nullptr;
            // Length starts at 99 so the test sees a failed lookup reset it to 0.
            DWORD length = 99;
            const BOOL found = pdu->GetTpi(indexes[i], &tpi, &length);
            EXPECT_EQ(!c.tpis[i].empty(), found != FALSE);
            EXPECT_EQ(c.tpis[i], found ? Hex(tpi, length) : "");
            if (!found) {
                EXPECT_EQ(0u, length);
            }
        }
        EXPECT_EQ(c.userData, Hex(pdu->GetUserData(), pdu->GetUserDataLength()));
        // A PDU without user data gives a null pointer, not a pointer to zero octets.
        if (!*c.userData) {
            EXPECT_EQ(nullptr, pdu->GetUserData());
        }
    }
}

TEST(WtpTpi, CreateNeverReadsBeforeItsHeaderAndFindsTheExitData) {
    DWORD total = 7;
    // 8C is the long form, but its length octet is missing, so ParseLength fails and sets total to
    // 0.
    EXPECT_FALSE(TTpi::ParseLength(FromHex("8C").data(), 1, &total));
    EXPECT_EQ(0u, total);  // the long form's length octet is missing
    EXPECT_FALSE(TTpi::ParseLength(nullptr, 0, &total));
    // 8B is the short form with low bits 3: 3 data octets plus 1 header octet make 4.
    EXPECT_TRUE(TTpi::ParseLength(FromHex("8B").data(), 1, &total));
    EXPECT_EQ(4u, total);

    EXPECT_EQ(nullptr, TTpi::Create(FromHex("0C").data(), 1));  // would underflow the data length
    EXPECT_EQ(nullptr, TTpi::Create(nullptr, 0));
    EXPECT_EQ(nullptr, TTpi::Create(FromHex("10 00").data(), 2));  // option: not read
    const Bytes error = FromHex("00");
    // An identity octet of 00 yields the error TPI.
    EXPECT_EQ(TTpi::kErrorIdentity, TTpi::Create(error.data(), 1)->GetIdentity());
    // Long form: 0C, the length octet 03, then three data octets.
    const Bytes info = FromHex("0C 03 07 08 09");
    const auto tpi = TTpi::Create(info.data(), static_cast<DWORD>(info.size()));
    ASSERT_NE(nullptr, tpi);
    const auto& exit = static_cast<const TInfoTpi&>(*tpi);
    EXPECT_EQ("07 08 09", Hex(exit.GetData(), exit.GetDataLength()));
    const TInfoTpi empty(nullptr, 0);
    // An info TPI without data is its single header octet 08 and has no data pointer.
    EXPECT_EQ("08", Hex(empty.GetBytes(), empty.GetLength()));
    EXPECT_EQ(nullptr, empty.GetData());
    const Bytes longest(TInfoTpi::kMaxDataLength, 0x55);
    // 255 data octets need the long form: 1 header octet plus 1 length octet plus 255 make 257.
    EXPECT_EQ(257u, TInfoTpi(longest.data(), TInfoTpi::kMaxDataLength).GetLength());
}

TEST(WtpConcatenatedPdu, ACapacityOf1400TakesPdusWhileTheyFitBelowIt) {
    test_clock::FakeTickCount clock(1000);
    TConcatenatedPdu concatenation(1400, 0x7F000001, 4000);
    const Bytes data(300, 0x33);
    // 252 data octets plus the Result's 3-octet header make 255.
    const TResultPdu full(kTid(1), data.data(), 252);  // 255 octets
    ASSERT_EQ(255u, full.GetLength());
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(concatenation.Add(full, 0));
    // 1 concatenation header octet plus five entries of (1 length octet + 255) is 1 + 5 × 256 =
    // 1281.
    EXPECT_EQ(1281u, concatenation.GetLength());
    // A sixth full entry would reach 1537, past 1400, so it is refused and the length is
    // unchanged.
    EXPECT_FALSE(concatenation.Add(full, 0));
    EXPECT_EQ(1281u, concatenation.GetLength());
    const TResultPdu fits(kTid(1), data.data(), 115);  // 118 octets
    // 118 octets plus a length octet is 119, and 1281 + 119 = 1400, so an entry that exactly
    // reaches the capacity is taken.
    EXPECT_TRUE(concatenation.Add(fits, 0));
    EXPECT_EQ(1400u, concatenation.GetLength());
    EXPECT_EQ(6u, concatenation.GetCount());

    TConcatenatedPdu empty(100000, 0, 0);
    const TResultPdu tooLong(kTid(1), data.data(), 253);  // 256 octets: no length octet holds it
    // No capacity helps: the entry is refused and nothing is added.
    EXPECT_FALSE(empty.Add(tooLong, 0));
    EXPECT_EQ(0u, empty.GetCount());
}

TEST(WtpConcatenatedPdu, OnePduLeavesAloneAndSeveralLeaveConcatenated) {
    TConcatenatedPdu concatenation(1400, 0, 0);
    // An empty container has nothing to send.
    EXPECT_EQ(nullptr, concatenation.GetSendData());
    EXPECT_EQ(0u, concatenation.GetSendLength());
    const Bytes seven(7, 0x77);
    const TResultPdu ten(kTid(2), seven.data(), 7);
    EXPECT_TRUE(concatenation.Add(ten, 0));
    // With a single entry, the send data is that PDU alone, without the concatenation header or
    // the length octet.
    EXPECT_EQ(Hex(ten), SendHex(concatenation));
    EXPECT_TRUE(concatenation.Add(TAbortPdu(kTid(2), 0, 3), 0));
    // 1 header octet + (1 + 10) for the Result + (1 + 4) for the Abort = 17.
    EXPECT_EQ(17u, concatenation.GetSendLength());
    EXPECT_EQ("00 0A " + Hex(ten) + " 04 20 00 02 03", SendHex(concatenation));

    const BYTE* entry = nullptr;
    DWORD length = 0;
    // GetPdu returns an entry without its length octet, and index 2 is past the two entries.
    EXPECT_TRUE(concatenation.GetPdu(1, &entry, &length));
    EXPECT_EQ("20 00 02 03", Hex(entry, length));
    EXPECT_FALSE(concatenation.GetPdu(2, &entry, &length));
}

TEST(WtpConcatenatedPdu, TheWalkEndsAtAnEntryRunningPastTheEnd) {
    struct Case {
        const char* datagram;
        std::vector<std::string> entries;
    };
    // "00 03 18 80 01 05 18": the second entry claims 5 octets with 1 left, so the walk stops. The
    // walk returns entries whatever they hold, such as the unparsable "48" and an empty entry.
    const Case cases[] = {
        {"00", {}},
        {"00 00", {""}},  // an empty entry is found: its reader refuses it
        {"00 03 18 80 01 05 18", {"18 80 01"}},
        {"00 FF 18", {}},
        {"00 01 48 00 02 18 00", {"48", "", "18 00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram);
        const auto pdu = Parse(c.datagram);
        ASSERT_NE(nullptr, pdu);
        const auto& concatenation = static_cast<const TConcatenatedPdu&>(*pdu);
        std::vector<std::string> entries;
        // NextPdu moves position past each entry it returns, starting from kFirstEntry.
        DWORD position = TConcatenatedPdu::kFirstEntry;
        const BYTE* entry = nullptr;
        DWORD length = 0;
        while (concatenation.NextPdu(position, &entry, &length)) entries.push_back(Hex(entry, length));
        EXPECT_EQ(c.entries, entries);
        // GetPdu agrees with the walk: index i exists exactly when the walk reached it.
        for (DWORD i = 0; i <= entries.size(); ++i)
            EXPECT_EQ(i < entries.size(), concatenation.GetPdu(i, &entry, &length) != FALSE);
    }
}

}  // namespace
