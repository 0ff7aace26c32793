// The records an application hands over when it connects: the login and the application configuration.
#include <gtest/gtest.h>

#include "core/entity_factory.h"
#include "core/object_factory.h"
#include "entities/applications/application_config.h"
#include "entities/applications/application_entities_test_support.h"
#include "entities/applications/password_hash.h"
#include "entities/applications/user_login.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace application_test;

namespace {

class ConnectionRecords : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

}  // namespace

TEST_F(ConnectionRecords, LoginCarriesNameAndHashOnly) {
    TUserLogin login;
    // A default login marshals as a header followed by an empty name and a zero hash.
    EXPECT_EQ(Marshalled(login, 0), Hex("4F 01 02 00  03 42 00 00 00  0F 00 00 00 00  03 00 00 00 00"));
    login.SetUserName(u"ab");
    login.SetPassword(u"123456789");
    // Only the name ("ab" in UTF-16, length 4) and the hash 0x340BC6D9 travel; the password text
    // itself is never streamed.
    EXPECT_EQ(Streamed(login, 0), Hex("0F 04 00 00 00 61 00 62 00  03 D9 C6 0B 34"));

    std::unique_ptr<TStreamable> read = TObjectFactory::ReadObject(*StreamOf(Marshalled(login, 0)));
    ASSERT_NE(read, nullptr);
    const auto& back = static_cast<const TUserLogin&>(*read);
    EXPECT_TRUE(back.GetUserName().Equals(u"ab"));
    EXPECT_EQ(back.GetPasswordHash(), 0x340BC6D9u);
    // A login read back holds the hash but no password.
    EXPECT_EQ(back.GetPassword().GetLength(), 0u);
    TUserLogin none;
    // A null password hashes as the empty text.
    none.SetPassword(nullptr);
    EXPECT_EQ(none.GetPasswordHash(), PasswordHash(u""));
}

TEST_F(ConnectionRecords, ConfigurationWithoutApplication) {
    const TApplicationConfig config;
    EXPECT_EQ(config.GetApplicationGuid(), GUID_NULL);
    const Bytes list = Streamed(TEntityList(), 0);
    // With no application, the config streams a 0 flag (tag 06) followed by the empty entity list.
    EXPECT_EQ(Streamed(config, 0), Join({Hex("06 00 00 00 00"), list}));

    // Read back into a record that holds an application, which it keeps.
    const TApplicationEntity app = Full<TApplicationEntity, FillApplication>();
    TApplicationConfig holder(&app);
    holder.SetValue(7);
    // Reading a stream that has no application keeps the holder's application, its GUID and its
    // value 7.
    EXPECT_TRUE(ReadInto(holder, Streamed(config, 0)));
    ASSERT_NE(holder.GetApplication(), nullptr);
    EXPECT_EQ(holder.GetApplicationGuid(), kDeviceGuid);
    EXPECT_EQ(holder.GetValue(), 7u);

    // With an application: 1, the application, the list; read into an empty record it makes one.
    const Bytes withApp = Streamed(holder, 0);
    // With an application the flag is 1, followed by the application's own stream and then the
    // list.
    EXPECT_EQ(withApp, Join({Hex("06 01 00 00 00"), Streamed(app, 0), list}));
    TApplicationConfig empty;
    // Reading into a record with no application creates one; the value is not streamed, so it
    // stays 0.
    EXPECT_TRUE(ReadInto(empty, withApp));
    ASSERT_NE(empty.GetApplication(), nullptr);
    EXPECT_EQ(Streamed(*empty.GetApplication(), 0), Streamed(app, 0));
    EXPECT_EQ(empty.GetValue(), 0u);

    // Copies hold copies; the value is copied but never streamed.
    TApplicationConfig copy = holder;
    EXPECT_EQ(copy.GetValue(), 7u);
    // The copy holds its own application object, in the same state as the original.
    EXPECT_NE(copy.GetApplication(), holder.GetApplication());
    EXPECT_EQ(StateOf(*copy.GetApplication()), StateOf(app));
    // Assigning a default config drops the application.
    copy = TApplicationConfig();
    EXPECT_EQ(copy.GetApplication(), nullptr);
    std::unique_ptr<TStreamable> made = TObjectFactory::CreateObject(kClassApplicationConfig);
    EXPECT_EQ(Streamed(*made, 0), Streamed(config, 0));
}

TEST_F(ConnectionRecords, AddEntityKeepsTheIdentityGroupsOnly) {
    TNetworkDeviceEntity device = Full<TNetworkDeviceEntity, FillNetworkDevice>();
    // The device gets a non-default entity type, a description and mask bit 6 before it is added.
    device.SetEntityType(3);
    device.SetDescription(u"gone");
    device.GetFieldMask().SetField(6, true);
    TApplicationConfig config;
    config.AddEntity(device);
    ASSERT_EQ(config.GetEntities().GetCount(), 1u);
    const TEntity& kept = config.GetEntities()[0];
    EXPECT_EQ(kept.GetClassId(), kClassNetworkDeviceEntity);
    // Whatever the source set, the kept copy has exactly bits 0, 5, 6 and 7, and it keeps the name
    // and the network.
    EXPECT_EQ(kept.GetFieldMask().GetValue(), (1u << 0) | (1u << 5) | (1u << 6) | (1u << 7));
    EXPECT_TRUE(kept.GetName().Equals(u"Device"));
    const auto* network = EntityCast<TNetworkDeviceEntity>(kept);
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->GetDeviceNetwork(), FullNetwork());
}
