// For the registry's tests: registry_probe (a second process on the same hive folder) and a text write.
#pragma once

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace registry_test {

// Writes a REG_SZ value, creating the key.
inline LONG SetText(const char16_t* path, const char16_t* name, std::u16string_view text) {
    HKEY key = nullptr;
    LONG err =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (err != ERROR_SUCCESS) return err;
    err = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return err;
}

struct ProbeRun {
    pid_t pid = -1;
    int out = -1;
    int in = -1;  // the probe's standard input: a socket, so a probe that died is an error, not a signal
};

// Starts the probe program with the arguments, on the hive folder given.
inline ProbeRun StartProbe(const std::string& folder, std::vector<std::string> args) {
    int fds[2], inFds[2];
    if (pipe(fds) != 0) return ProbeRun{};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, inFds) != 0) {
        close(fds[0]);
        close(fds[1]);
        return ProbeRun{};
    }
    ProbeRun run;
    run.pid = fork();
    if (run.pid == 0) {
        dup2(fds[1], 1);
        dup2(inFds[0], 0);
        for (int fd : {fds[0], fds[1], inFds[0], inFds[1]}) close(fd);
        setenv("VEXA_REGISTRY_DIR", folder.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(REGISTRY_PROBE_PATH)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(REGISTRY_PROBE_PATH, argv.data());
        _exit(127);
    }
    close(fds[1]);
    close(inFds[0]);
    run.out = fds[0];
    run.in = inFds[1];
    return run;
}

inline std::string ReadLine(int fd) {
    std::string line;
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// One line to the probe, and its answer.
inline std::string Ask(const ProbeRun& run, const std::string& line) {
    const std::string sent = line + "\n";
    if (send(run.in, sent.data(), sent.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(sent.size()))
        return "<not sent>";
    return ReadLine(run.out);
}

// Waits for the probe; its exit code, or minus the signal that ended it.
inline int Finish(ProbeRun run) {
    int status = 0;
    if (run.in >= 0) close(run.in);
    waitpid(run.pid, &status, 0);
    close(run.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

}  // namespace registry_test
