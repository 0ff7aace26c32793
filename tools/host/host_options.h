// The host's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

enum class Command { kRun, kRegister, kUnregister, kListStore, kHelp };

struct Options {
    Command command = Command::kRun;
    std::string modulePath;
    std::string registryFolder;          // empty: the registry's own default folder
    std::optional<unsigned> runSeconds;  // none: run until SIGINT or SIGTERM
    unsigned applicationPeriodMs = 20000;
    std::optional<unsigned> demoDirectoryPort;  // the demo list names the directory at 127.0.0.1 there
    bool logStore = false;                      // log the local store's entities as they change
};

// Reads the arguments after the program name; false with `error` set for a command line that is wrong.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

std::string Usage(const std::string& program);

}  // namespace host
