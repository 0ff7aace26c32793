// A directory whose connection-test peer sends fewer suffix bytes than it announces: the module's tester
// stops waiting for the rest without closing the connection, goes on without a suffix, and the backup
// connects and takes the directory's entities.
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

TEST_P(DirectoryProgramEndToEnd, ABackupConnectsThoughTheTestPeerSendsAShortSuffix) {
    TDirectoryProcess* program = &Standin();
    StartDirectory({2, Group()});
    const size_t from = program->Program().LineCount();
    ASSERT_TRUE(program->Program().Send("testsuffix short"));
    ASSERT_TRUE(program->Program().WaitForLine("testsuffix short", from, 10s));

    StartReplicator(0);
    ASSERT_TRUE(Logged(kConnected)) << Directory().Journal();
    EXPECT_TRUE(program->Program().WaitForLine("connection test completed", from, 10s));
    ExpectSynced(2);
    EXPECT_EQ(FindStarting(kLost), Host().journal.size()) << "the connection held";
}

}  // namespace
}  // namespace e2e
