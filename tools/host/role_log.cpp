#include "tools/host/role_log.h"

#include <string>

#include "platform/base/code_page.h"
#include "tools/host/host_log.h"

namespace host {

void LogRole(IConfigurationMgr& manager, std::string_view occasion) {
    BSTR systemId = nullptr;
    LONG primary = 0;
    LONG inList = 0;
    CHAR priority = 0;
    manager.GetSystemID(&systemId);
    manager.IsPrimary(&primary);
    manager.IsSystemInList(&inList);
    manager.GetSystemPriority(&priority);
    const std::string name = text::Utf16ToUtf8(systemId ? systemId : u"");
    SysFreeString(systemId);
    const std::string role = !inList   ? std::string("not in the priority list yet")
                             : primary ? std::string("primary")
                                       : "priority " + std::to_string(priority);
    LogLine(LogSource::kHost, std::string(occasion) + ": system \"" + name + "\", " + role);
}

}  // namespace host
