/*
 * Pins TConnectionInfo's wire bytes, checks that it is unequal whenever any one field differs,
 * that it throws on mis-tagged or truncated input, and that it travels through the object factory.
 * kDefaultRecord is the 30-byte default record: tag 01 and type 1, tag 03 and address 0, two
 * tag-02 ports of 0, and tag 08 with the null GUID.
 */
#include "entities/values/connection_info.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/object_factory.h"
#include "core/streamable_test_support.h"
#include "core/vexa_exception.h"
#include "entities/entity_classes.h"

using namespace streamable_test;

namespace {

const Bytes kDefaultRecord =
    Hex("01 01 "
        "03 00 00 00 00 "
        "02 00 00 02 00 00 "
        "08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

}  // namespace

TEST(ConnectionInfo, DefaultRecordStreamsAsTheGoldenVector) {
    const TConnectionInfo info;
    const Bytes written = Streamed(info, 0);
    EXPECT_EQ(written.size(), 30u);
    EXPECT_EQ(written, kDefaultRecord);
}

TEST(ConnectionInfo, FieldsTravelTypeFirstAndReadBack) {
    TConnectionInfo info;
    info.IpAddress = 0x7F000001;
    info.Port = 0x1389;
    info.SecondPort = 0x0102;
    info.ConnectionType = 3;
    info.Guid = kGuidA;
    const Bytes written = Streamed(info, 0);
    // The fields are little-endian: 0x7F000001 is written as 01 00 00 7F, port 0x1389 as 89 13,
    // and 0x0102 as 02 01, with the type 03 right after the first tag.
    EXPECT_EQ(written, Join({Hex("01 03 03 01 00 00 7F 02 89 13 02 02 01 08"), GuidBytes(kGuidA)}));

    TConnectionInfo read;
    EXPECT_TRUE(ReadInto(read, written));
    EXPECT_FALSE(read != info);
}

TEST(ConnectionInfo, AnyDifferingFieldMakesRecordsUnequal) {
    struct Case {
        const char* name;
        std::function<void(TConnectionInfo&)> change;
    };
    const Case cases[] = {
        {"address", [](TConnectionInfo& i) { i.IpAddress = 1; }},
        {"port", [](TConnectionInfo& i) { i.Port = 1; }},
        {"second port", [](TConnectionInfo& i) { i.SecondPort = 1; }},
        {"type", [](TConnectionInfo& i) { i.ConnectionType = 2; }},
        {"last GUID byte", [](TConnectionInfo& i) { i.Guid.Data4[7] = 1; }},
    };
    EXPECT_FALSE(TConnectionInfo() != TConnectionInfo());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TConnectionInfo changed;
        c.change(changed);
        EXPECT_TRUE(changed != TConnectionInfo());
        TConnectionInfo copy;
        copy.Assign(changed);
        EXPECT_FALSE(copy != changed);
    }
}

TEST(ConnectionInfo, AnotherFirstTagThrowsAndEveryCutThrows) {
    TConnectionInfo read;
    EXPECT_THROW(ReadInto(read, Hex("03 00 00 00 00")), TVexaException);
    // Every strict prefix of the record, the empty one included, must throw.
    for (size_t n = 0; n < kDefaultRecord.size(); ++n) {
        SCOPED_TRACE(n);
        TConnectionInfo cut;
        EXPECT_THROW(ReadInto(cut, Bytes(kDefaultRecord.begin(), kDefaultRecord.begin() + n)),
                     TVexaException);
    }
}

TEST(ConnectionInfo, TheObjectFactoryBuildsAndReadsClass73) {
    // Needed so that ReadObject can build class 73.
    RegisterEntityClasses();
    TConnectionInfo info;
    info.Port = 7000;
    TMemoryStream bytes(64);
    TObjectFactory::WriteObject(info, bytes, 0);
    // The factory's prefix ends with tag 03 and the class id 73 (0x49), followed by the record
    // itself.
    EXPECT_EQ(PayloadOf(bytes), Join({Hex("4F 01 02 00 03 49 00 00 00"), Streamed(info, 0)}));
    std::unique_ptr<TStreamable> object = TObjectFactory::ReadObject(bytes);
    auto* read = dynamic_cast<TConnectionInfo*>(object.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Port, 7000);
}
