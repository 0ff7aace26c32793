// TSyncAppList: the applications that follow the local system's role, read from the "SyncApp" setting, in
// the setting's order. Each record owns its name as a BSTR.
//
// The setting is a "|"-separated text of name and stop-flag pairs ("App1|1|App2|0"). Runs of separators
// count as one and separators at either end are ignored. A flag is read as a decimal number (leading blanks
// and a sign allowed, reading stops at the first non-digit, no digits give 0); a name at the end without
// a flag takes flag 0. One thread at a time.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/types.h"
#include "platform/com/owned_bstr.h"

struct TSyncApp {
    com::Bstr name;
    LONG stop = 0;
};

class TSyncAppList {
public:
    // Appends the applications of text; a null or empty text appends none.
    void Parse(const WCHAR* text);
    void Clear() { apps.clear(); }

    size_t GetCount() const { return apps.size(); }
    const TSyncApp& operator[](size_t i) const { return apps[i]; }

private:
    std::vector<TSyncApp> apps;
};
