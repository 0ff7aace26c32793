// vexa-directory: the remote directory stand-in as a program (directory_options.h has the command line).
#include <malloc.h>
#include <sys/resource.h>

#include <iostream>
#include <string>
#include <vector>

#include "appconn/records/appconn_classes.h"
#include "core/winsock_startup.h"
#include "tools/directory/directory_console.h"
#include "tools/directory/directory_options.h"

int main(int argc, char** argv) {
    const std::string program = argc > 0 ? argv[0] : "vexa-directory";
    TDirectoryOptions options;
    std::string error;
    if (!ParseDirectoryOptions(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), options,
                               error)) {
        std::cerr << program << ": " << error << "\n" << DirectoryUsage(program);
        return 2;
    }
    if (options.help) {
        std::cout << DirectoryUsage(program);
        return 0;
    }
    // What the program holds is what its sessions hold. The frames sent to applications weigh megabytes
    // each and live briefly beside send queues that live long: with pages of their own (a fixed threshold;
    // the C library's own rises past them once one is freed) they go back to the system when freed. And the
    // copies a registration makes of every entity, freed at once, are made again in the same heap by the
    // next one whatever thread serves it, rather than kept free in one heap per thread.
    (void)mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    (void)mallopt(M_ARENA_MAX, 2);
    // Each session holds two descriptors (its socket and the socket's wake-up): the usual soft limit would
    // refuse clients past about 500. Past the system's own limit the server refuses them with a log line.
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) == 0 && descriptors.rlim_cur < descriptors.rlim_max) {
        descriptors.rlim_cur = descriptors.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &descriptors);
    }
    RegisterApplicationConnectionClasses();
    TWinsock winsock;
    TDirectoryLog log([](const std::string& line) { std::cout << line << std::endl; });
    TDirectoryEntitySet entities;
    SeedEntities(entities, options.seedEntities);
    if (!options.priorityList.empty()) (void)entities.Put(*MakePriorityList(options.priorityList), nullptr);
    TINetDirectoryServer server(entities, log, options.server);
    if (!server.Start()) return 1;
    log.Line(std::to_string(entities.Count()) + " entities; commands on standard input (help lists them)");
    TDirectoryConsole console(entities, server, log);
    for (std::string line; std::getline(std::cin, line);) {
        if (!console.Execute(line)) break;
    }
    server.Stop();
    log.Line("stopped");
    return 0;
}
