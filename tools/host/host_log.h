// The host's log: one line per call on standard output, stamped with the local time, whole even when
// several threads log at once. Module lines arrive with "\r\n", which the log drops.
#pragma once

#include <string_view>

namespace host {

enum class LogSource { kHost, kModule };

void LogLine(LogSource source, std::u16string_view text);
void LogLine(LogSource source, std::string_view text);

}  // namespace host
