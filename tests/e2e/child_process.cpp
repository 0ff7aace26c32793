/*
 * Runs a program beside the test through posix_spawn, with a pipe for its standard input and one
 * shared pipe for its standard output and error. Start makes both pipes close-on-exec, spawns the
 * program, closes the program's ends here and starts a reader thread that splits the output into
 * whole lines under m_lock and wakes waiters through m_changed. Send writes to the input end,
 * while Lines, CountLines and WaitForLine read the shared lines. Finish closes the input, waits or
 * kills and reaps, then joins the reader, which only ends once every copy of the output's write
 * end is closed.
 */
#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace e2e {

TChildProcess::~TChildProcess() {
    (void)Finish(std::chrono::seconds(10));
}

bool TChildProcess::Start(const std::string& path, const std::vector<std::string>& arguments) {
    // A program that has gone makes a write fail instead of ending this process.
    static const bool ignored = signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)ignored;
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    // The first pair is closed too, so a failed Start leaves no descriptor open.
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies the program keeps.
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    // Standard error goes to the same pipe as standard output, so both end up in one line stream.
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    // argv[0] is the path itself, and the array ends with nullptr as posix_spawn requires.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int failed = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The program's ends are closed whether or not the spawn worked; if output[1] stayed open
    // here, the reader would never see the end of the output.
    close(input[0]);
    close(output[1]);
    if (failed != 0) {
        m_pid = -1;
        close(input[1]);
        close(output[0]);
        return false;
    }
    m_input = input[1];
    // The status, the lines and the end flag are reset for the new run; the lines and the flag are
    // reset under the lock that the reader and the waiters use.
    m_status = -1;
    {
        std::lock_guard hold(m_lock);
        m_lines.clear();
        m_bOutputEnded = false;
    }
    // The read end goes to the thread by value, and the thread closes it when the output ends.
    m_reader = std::thread([this, fd = output[0]] { ReadOutput(fd); });
    return true;
}

void TChildProcess::ReadOutput(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        std::vector<std::string> whole;
        // For example, pending "a\nb\nc" yields "a" and "b" and keeps "c" until its line end
        // arrives; a last piece with no line end is never kept.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            whole.push_back(pending.substr(0, end));
            pending.erase(0, end + 1);
        }
        // Lines are split before the lock is taken, so the lock is held only for the moves and the
        // notify.
        if (whole.empty()) continue;
        std::lock_guard hold(m_lock);
        for (std::string& line : whole) m_lines.push_back(std::move(line));
        m_changed.notify_all();
    }
    close(fd);
    std::lock_guard hold(m_lock);
    m_bOutputEnded = true;
    m_changed.notify_all();
}

bool TChildProcess::Send(const std::string& line) {
    if (m_input < 0) return false;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(m_input, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero, or an error such as EPIPE once the program has gone (SIGPIPE is ignored), counts
        // as failure; partial writes loop until every byte is written.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::vector<std::string> TChildProcess::Lines() const {
    std::lock_guard hold(m_lock);
    return m_lines;
}

size_t TChildProcess::LineCount() const {
    std::lock_guard hold(m_lock);
    return m_lines.size();
}

size_t TChildProcess::CountLines(const std::string& fragment) const {
    std::lock_guard hold(m_lock);
    size_t count = 0;
    for (const std::string& line : m_lines) count += line.find(fragment) != std::string::npos;
    return count;
}

std::optional<std::string> TChildProcess::WaitForLine(const std::string& fragment, size_t from,
                                                      std::chrono::milliseconds within) const {
    const auto end = std::chrono::steady_clock::now() + within;
    std::unique_lock hold(m_lock);
    for (;;) {
        for (size_t i = from; i < m_lines.size(); ++i) {
            if (m_lines[i].find(fragment) != std::string::npos) return m_lines[i];
        }
        // Moving from past the scanned lines makes each wake-up look only at new lines.
        from = std::max(from, m_lines.size());
        if (m_bOutputEnded) return std::nullopt;
        // A wake-up before the deadline loops again; at the deadline one last scan catches lines
        // added while the lock was being retaken.
        if (m_changed.wait_until(hold, end) == std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= end) {
            for (size_t i = from; i < m_lines.size(); ++i) {
                if (m_lines[i].find(fragment) != std::string::npos) return m_lines[i];
            }
            return std::nullopt;
        }
    }
}

void TChildProcess::Signal(int number) const {
    if (m_pid > 0) kill(m_pid, number);
}

::testing::AssertionResult StopsWithin(TChildProcess& program, std::chrono::milliseconds bound) {
    const auto start = std::chrono::steady_clock::now();
    program.Signal(SIGTERM);
    // Status 0 means the program exited with code 0, not killed.
    const int status = program.Finish(std::chrono::seconds(30));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (status == 0 && took <= bound) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ended with status " << status << " after " << took.count()
                                         << " ms (bound " << bound.count() << " ms); its output:\n"
                                         << ::testing::PrintToString(program.Lines());
}

int TChildProcess::Finish(std::chrono::milliseconds within) {
    // Closing the input first lets a program that reads its input see the end and stop by itself.
    if (m_input >= 0) {
        close(m_input);
        m_input = -1;
    }
    if (m_pid > 0) {
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + within;
        pid_t reaped = 0;
        while ((reaped = waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (reaped == 0) {
            kill(m_pid, SIGKILL);
            reaped = waitpid(m_pid, &status, 0);
        }
        // For example, exit(3) gives 3, a SIGKILL (signal 9) gives 137, and a failed waitpid gives
        // -1.
        m_status = reaped != m_pid ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
    }
    // The program and every copy of its output's end are gone: the reader sees the end.
    if (m_reader.joinable()) m_reader.join();
    return m_status;
}

}  // namespace e2e
