/*
 * Asks the configuration manager four questions and writes one host log line naming the local
 * system and its role. A getter that fails leaves its zero or empty default in the line.
 */
#include "tools/host/role_log.h"

#include <string>

#include "platform/base/code_page.h"
#include "platform/com/owned_bstr.h"
#include "tools/host/host_log.h"

namespace host {

void LogRole(IConfigurationMgr& manager, std::string_view occasion) {
    com::Bstr systemId;
    LONG primary = 0;
    LONG inList = 0;
    CHAR priority = 0;
    // A getter that fails leaves its default: the line still says what is known.
    (void)manager.GetSystemID(systemId.Put());
    (void)manager.IsPrimary(&primary);
    (void)manager.IsSystemInList(&inList);
    (void)manager.GetSystemPriority(&priority);
    const std::string name = text::Utf16ToUtf8(systemId ? systemId.get() : u"");
    // List membership is tested first, so a system not yet in the priority list is reported that
    // way whatever IsPrimary answered.
    const std::string role = !inList   ? std::string("not in the priority list yet")
                             : primary ? std::string("primary")
                                       : "priority " + std::to_string(priority);
    LogLine(LogSource::kHost, std::string(occasion) + ": system \"" + name + "\", " + role);
}

}  // namespace host
