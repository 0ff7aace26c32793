/*
 * Formats and writes the host's log lines: each call first builds the whole line (local time to
 * the millisecond, a host or module tag, the text without its trailing line ends, one newline),
 * then writes and flushes it under one mutex. The UTF-16 overload converts its text to UTF-8 and
 * forwards it.
 */
#include "tools/host/host_log.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/base/code_page.h"
#include "platform/base/format.h"
#include "platform/kernel/system_time.h"

namespace host {

namespace {

std::mutex g_lock;

// Drops every trailing '\n' and '\r', so "text\r\n" becomes "text" and a text made only of line
// ends becomes empty.
std::string_view WithoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

}  // namespace

void LogLine(LogSource source, std::string_view text) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    WCHAR stamp[32];
    FormatText(stamp, 32, u"%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth, now.wDay, now.wHour,
               now.wMinute, now.wSecond, now.wMilliseconds);
    const std::string line = text::Utf16ToUtf8(stamp) +
                             (source == LogSource::kHost ? " host: " : " module: ") +
                             std::string(WithoutLineEnd(text)) + "\n";
    // The line is built before the lock is taken, so only the write and the flush wait for other
    // threads.
    std::lock_guard<std::mutex> hold(g_lock);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void LogLine(LogSource source, std::u16string_view text) {
    LogLine(source, text::Utf16ToUtf8(text));
}

}  // namespace host
