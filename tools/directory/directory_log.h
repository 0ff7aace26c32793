// TDirectoryLog: where the directory stand-in says what happens, one line per connection event and per
// method: the program writes them to standard output; tests keep them and wait for the ones they expect.
//
// Contract:
// - Line(text): one line (no line end in text) to the sink, whole, never interleaved with another thread's.
// - Kept lines (KeepLines): every line is also kept; Lines answers them; WaitFor(fragment, ms) answers
//   whether a line containing fragment came (already, or within the time).
// - Any thread. The sink is called under the log's lock: it must not log.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/types.h"

class TDirectoryLog {
public:
    using Sink = std::function<void(const std::string&)>;

    explicit TDirectoryLog(Sink sink = nullptr) : m_sink(std::move(sink)) {}

    void Line(const std::string& text);
    void KeepLines() { m_bKeep = true; }
    std::vector<std::string> Lines() const;
    [[nodiscard]] bool WaitFor(const std::string& fragment, std::chrono::milliseconds within);

    // The braced text of a GUID, as lines show it.
    static std::string Text(const GUID& guid);

private:
    const Sink m_sink;
    bool m_bKeep = false;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};
