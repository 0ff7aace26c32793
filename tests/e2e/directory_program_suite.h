// The end-to-end cases that only the stand-in program can run: its line commands, its process (stopped,
// watched), the network protocol's connection test and its causes, a host run as a process of its own that
// must reach the directory. The suite's fixture with the program at hand, instantiated for the program
// alone (standin_process_instance.cpp), so no other implementation of the directory skips them.
#pragma once

#include "tests/e2e/directory_process.h"
#include "tests/e2e/directory_suite.h"

namespace e2e {

class DirectoryProgramEndToEnd : public DirectoryEndToEnd {
protected:
    TDirectoryProcess& Standin() { return static_cast<TDirectoryProcess&>(Directory()); }
};

}  // namespace e2e
