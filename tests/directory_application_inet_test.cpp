// The connection object over the network protocol against the directory stand-in (in this process): the
// methods each way of connecting and leaving sends, in their order, as the directory logs them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "appconn/directory_application.h"
#include "appconn/records/appconn_classes.h"
#include "entities/applications/application_config.h"
#include "entities/applications/user_login.h"
#include "platform/winsock/winsock_test_support.h"
#include "tools/directory/directory_console.h"
#include "tools/directory/directory_log.h"
#include "tools/directory/inet_directory_server.h"

namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// The application GUID the directory log is expected to show.
constexpr GUID kApplication = {0xA5500001, 0x0027, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};

// The directory's method names, as its log starts a method line with them.
const std::vector<std::string>& MethodNames() {
    // MethodNames is built once. Log lines starting with any other word, such as "closed", are
    // ignored by MethodsOf.
    static const std::vector<std::string> names = {"RegisterApplication", "UnregisterApplication", "Login",
                                                   "Method108", "TestConnection"};
    return names;
}

class DirectoryApplicationOverINet : public ::testing::Test {
protected:
    // The classes are registered and the log keeps its lines before the server starts, so every
    // line of every connection stays readable.
    DirectoryApplicationOverINet() {
        RegisterApplicationConnectionClasses();
        log.KeepLines();
        EXPECT_TRUE(server.Start());
        application.SetName(u"Workstation 27");
    }

    std::u16string Address() const {
        const std::string text = "127.0.0.1:" + std::to_string(server.GetPort());
        return std::u16string(text.begin(), text.end());
    }
    // Every ConnectEx uses the login "operator" and an empty configuration. Only the two flags
    // vary.
    TResult ConnectEx(TDirectoryApplication& connection, bool registerApplication, bool sendLogin) {
        TUserLogin login;
        login.SetUserName(u"operator");
        TApplicationConfig config;
        return connection.ConnectEx(Address().c_str(), login, config, TDirectoryApplication::kOverNetwork,
                                    registerApplication, sendLogin);
    }
    // The n-th connection (from 1) has ended, as the directory saw it.
    bool Ended(unsigned n) { return log.WaitFor("connection " + std::to_string(n) + ": closed", 10s); }
    // The methods the n-th connection received, in order, each with the rest of its line.
    Calls MethodsOf(unsigned n) const {
        // The prefix for the second connection, for example, is "connection 2: ".
        const std::string prefix = "connection " + std::to_string(n) + ": ";
        Calls calls;
        for (const std::string& line : log.Lines()) {
            // rfind from position 0 serves as a starts-with test, so only this connection's lines
            // are kept.
            if (line.rfind(prefix, 0) != 0) continue;
            const std::string rest = line.substr(prefix.size());
            for (const std::string& name : MethodNames())
                if (rest.rfind(name + " ", 0) == 0 || rest == name) calls.push_back(rest);
        }
        return calls;
    }
    // Guid gives the GUID as the directory log writes it, so expected lines can be built to match.
    static std::string Guid() { return TDirectoryLog::Text(kApplication); }

    winsock::testing::WinsockSession session;
    TDirectoryLog log;
    TDirectoryEntitySet entities;
    TINetDirectoryServer server{entities, log, TINetDirectoryOptions{0}};
    TDirectoryConsole console{entities, server, log};
    TApplicationEntity application{kApplication, uint8_t{13}};
};

TEST_F(DirectoryApplicationOverINet, ConnectExAndDisconnectSendTheirMethodsInOrder) {
    const std::string registered = "RegisterApplication " + Guid() + "; AddEntity with 0 entities sent";
    const std::string login = "Login user \"operator\" for " + Guid();
    const Calls leave = {"Method108", "UnregisterApplication " + Guid()};
    struct Case {
        const char* name;
        bool registerApplication;
        bool sendLogin;
        Calls onConnect;
    };
    const Case cases[] = {
        {"register and log in", true, true, {registered, login}},
        {"register only", true, false, {registered}},
        // No registration: no login either, and leaving still unregisters.
        {"log in without registering", false, true, {}},
        {"neither", false, false, {}},
    };
    // n follows the directory's numbering of connections from 1: one connection per case, in
    // order.
    unsigned n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        TDirectoryApplication connection(application, nullptr);
        const TResult result = ConnectEx(connection, c.registerApplication, c.sendLogin);
        EXPECT_EQ(0u, result.GetCode());
        // Only a registering ConnectEx leaves the connection counted as connected.
        EXPECT_EQ(c.registerApplication, connection.IsConnected());
        EXPECT_TRUE(connection.Disconnect());
        EXPECT_FALSE(connection.IsConnected());
        ASSERT_TRUE(Ended(n));
        Calls expected = c.onConnect;
        // Every case ends with the same two leaving calls after whatever connecting sent.
        expected.insert(expected.end(), leave.begin(), leave.end());
        EXPECT_EQ(expected, MethodsOf(n));
    }
}

TEST_F(DirectoryApplicationOverINet, TryConnectOnlyOpensAndClosesThenConnectExRegistersAnew) {
    TDirectoryApplication connection(application, nullptr);
    // TryConnect succeeds without counting as connected, and the directory logs no methods for it.
    const TResult tried = connection.TryConnect(Address().c_str(), TDirectoryApplication::kOverNetwork);
    EXPECT_EQ(0u, tried.GetCode());
    EXPECT_FALSE(connection.IsConnected());
    // Closed at once, the connection may end before the directory logs it ready.
    ASSERT_TRUE(Ended(1));
    EXPECT_EQ(Calls{}, MethodsOf(1));

    EXPECT_EQ(0u, ConnectEx(connection, true, true).GetCode());
    EXPECT_TRUE(connection.IsConnected());
    EXPECT_TRUE(connection.Disconnect());
    ASSERT_TRUE(Ended(2));
    const Calls calls = MethodsOf(2);
    // Connecting with both flags sends two calls and leaving sends two more, so the directory sees
    // four.
    ASSERT_EQ(4u, calls.size());
    // Only the start of the registration line is checked, so the rest of that line may vary.
    EXPECT_EQ(0u, calls[0].rfind("RegisterApplication " + Guid(), 0));
    EXPECT_EQ("Login user \"operator\" for " + Guid(), calls[1]);
    EXPECT_EQ("Method108", calls[2]);
    EXPECT_EQ("UnregisterApplication " + Guid(), calls[3]);
}

TEST_F(DirectoryApplicationOverINet, ARefusedConnectionSendsNothingAndLeavingStaysQuiet) {
    // With refusing turned on, the directory refuses the next connection, so ConnectEx fails with
    // a non-zero code.
    ASSERT_TRUE(console.Execute("refuse on"));
    {
        TDirectoryApplication connection(application, nullptr);
        const TResult refused = ConnectEx(connection, true, true);
        EXPECT_NE(0u, refused.GetCode());
        EXPECT_FALSE(connection.IsConnected());
        // Disconnect still succeeds on a connection that never connected.
        EXPECT_TRUE(connection.Disconnect());
    }
    // A later connection that ends shows that everything the first one sent has been read.
    ASSERT_TRUE(console.Execute("refuse off"));
    TDirectoryApplication later(application, nullptr);
    EXPECT_EQ(0u, later.TryConnect(Address().c_str(), TDirectoryApplication::kOverNetwork).GetCode());
    // The later connection is the second one the directory numbers, and its end shows both have
    // been read.
    ASSERT_TRUE(Ended(2));
    EXPECT_EQ(Calls{}, MethodsOf(1));
    EXPECT_EQ(Calls{}, MethodsOf(2));
    // Neither connection left a registered application behind.
    EXPECT_EQ(0u, server.RegisteredCount());
}

}  // namespace
