// TChildProcess: a program the end-to-end tests run beside themselves, with its standard input on a pipe
// and its standard output and error kept line by line.
//
// Contract:
// - Start(path, arguments): false (with nothing left running) when the program cannot be started. The
//   pipes' ends of this process are closed on exec, so other children do not hold them: a program reading
//   its input sees its end once this object (or this process) goes.
// - Send(line): writes the line and a line end to its input; false once the input is closed or the
//   program has gone.
// - Lines(), LineCount(): what it printed so far, whole lines only. CountLines(fragment): how many of those
//   hold fragment.
// - WaitForLine(fragment, from, within): the first line at index `from` or later that holds fragment,
//   waiting at most `within`; none when it does not come (or the output ended first).
// - Signal(number): sends the signal while the program runs.
// - Finish(within): closes its input, waits at most `within` for it to end, then kills it (SIGKILL) and
//   reaps it; the exit status (128 + signal for a killed one), -1 when it never ran. The destructor
//   finishes (10 s), so no program outlives its test.
// - One thread drives it; a thread of its own reads the output.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class TChildProcess {
public:
    TChildProcess() = default;
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    [[nodiscard]] bool Start(const std::string& path, const std::vector<std::string>& arguments);
    [[nodiscard]] bool Send(const std::string& line);
    std::vector<std::string> Lines() const;
    size_t LineCount() const;
    size_t CountLines(const std::string& fragment) const;
    std::optional<std::string> WaitForLine(const std::string& fragment, size_t from,
                                           std::chrono::milliseconds within) const;
    void Signal(int number) const;
    int Finish(std::chrono::milliseconds within);
    pid_t Pid() const { return m_pid; }

private:
    void ReadOutput(int fd);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_status = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    bool m_bOutputEnded = false;
};

// Sends SIGTERM: success when the program ends with status 0 within `bound` (it is killed 30 s after the
// signal); else what it did instead, with its output.
::testing::AssertionResult StopsWithin(TChildProcess& program, std::chrono::milliseconds bound);

}  // namespace e2e
