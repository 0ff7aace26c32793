// The end-to-end cases that only the stand-in program can run: its line commands, its process (stopped,
// watched), the network protocol's connection test and its causes, a host run as a process of its own that
// must reach the directory. The suite's fixture with the program at hand, instantiated for the program
// alone (standin_process_instance.cpp), so no other implementation of the directory skips them.
#pragma once

#include <string>

#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_suite.h"

namespace e2e {

class DirectoryProgramEndToEnd : public DirectoryEndToEnd {
protected:
    TDirectoryProcess& Standin() { return static_cast<TDirectoryProcess&>(Directory()); }
    // A replicator connected to a one-site directory that then takes `command` and drops the connection,
    // the loss logged.
    void LoseTheConnectionAfter(const std::string& command) {
        StartDirectory({1, Group()});
        StartReplicator(0);
        ASSERT_TRUE(Logged(kConnected));
        ASSERT_TRUE(Standin().Echoed(command));
        ASSERT_TRUE(Directory().Drop());
        ASSERT_TRUE(LoggedStarting(kLost));
    }
};

}  // namespace e2e
