/*
 * Writes each log line under one mutex: the line goes to the sink and, once KeepLines was called,
 * into a vector whose growth wakes WaitFor; Text gives a GUID the braced text that lines use.
 */
#include "tools/directory/directory_log.h"

#include <algorithm>

#include "core/guid.h"
#include "core/string_ex.h"
#include "platform/base/code_page.h"

void TDirectoryLog::Line(const std::string& text) {
    // The lock also covers the sink call, so two threads' lines never interleave; std::mutex is
    // not recursive, so a sink that logged would lock it again on the same thread.
    std::lock_guard lock(m_mutex);
    if (m_sink) m_sink(text);
    if (m_bKeep) {
        m_lines.push_back(text);
        // The waiter is notified after the push, so its predicate sees the new line when it wakes.
        m_changed.notify_all();
    }
}

std::vector<std::string> TDirectoryLog::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

bool TDirectoryLog::WaitFor(const std::string& fragment, std::chrono::milliseconds within) {
    std::unique_lock lock(m_mutex);
    // wait_for checks the predicate before it waits, so a line that is already kept answers true
    // at once; it answers false only when the time runs out with no line matching.
    return m_changed.wait_for(lock, within, [&] {
        return std::any_of(m_lines.begin(), m_lines.end(),
                           [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
    });
}

std::string TDirectoryLog::Text(const GUID& guid) {
    // The null GUID gets its all-zero text here and never reaches FormatText.
    if (guid == GUID_NULL) return "{00000000-0000-0000-0000-000000000000}";
    TStringEx text;
    (void)TGuid::FormatText(text, TGuid(guid));  // true: not the null GUID
    return text::Utf16ToUtf8(static_cast<const WCHAR*>(text));
}
