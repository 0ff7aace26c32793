#include "core/util/os_version_info.h"

#include <cstring>

TOsVersion::TOsVersion() {
    (void)Refresh();
}  // the answer is kept in m_bValid

bool TOsVersion::Refresh() {
    m_bValid = true;
    std::memset(&m_info, 0, sizeof m_info);
    m_info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    // The extended record begins with the short one, so either query fills the same first bytes.
    m_bExtended = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&m_info)) != FALSE;
    if (!m_bExtended) {
        m_info.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&m_info))) m_bValid = false;
    }
    return m_bValid;
}
