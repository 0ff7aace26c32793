// The command line of vexa-directory.
#pragma once

#include <string>
#include <vector>

#include "tools/directory/directory_seed.h"
#include "tools/directory/inet_directory_server.h"

struct TDirectoryOptions {
    bool help = false;
    TINetDirectoryOptions server;
    uint32_t seedEntities = 0;
    std::vector<TPriorityListMember> priorityList;
};

// Reads the arguments after the program name; false with `error` set for a command line that is wrong.
[[nodiscard]] bool ParseDirectoryOptions(const std::vector<std::string>& arguments,
                                         TDirectoryOptions& options, std::string& error);

std::string DirectoryUsage(const std::string& program);
