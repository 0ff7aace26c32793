// The end-to-end suite against the directory stand-in program over the network protocol, and the cases
// only that program can run.
#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_program_suite.h"
#include "tests/e2e/directory_suite.h"

namespace e2e {

INSTANTIATE_TEST_SUITE_P(Process, DirectoryEndToEnd,
                         ::testing::Values(TDirectoryKind{"INetStandin", MakeDirectoryProcess}), KindName);
INSTANTIATE_TEST_SUITE_P(Process, DirectoryProgramEndToEnd,
                         ::testing::Values(TDirectoryKind{"INetStandin", MakeDirectoryProcess}), KindName);

}  // namespace e2e
