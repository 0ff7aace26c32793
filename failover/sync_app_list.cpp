#include "failover/sync_app_list.h"

#include "platform/base/wide_text.h"

namespace {

constexpr WCHAR kSeparator = u'|';

// The next token of text from *pos on (empty runs skipped); false at the end.
bool NextToken(const WCHAR* text, size_t& pos, const WCHAR*& start, size_t& length) {
    while (text[pos] == kSeparator) ++pos;
    if (text[pos] == 0) return false;
    start = text + pos;
    while (text[pos] != 0 && text[pos] != kSeparator) ++pos;
    length = static_cast<size_t>(text + pos - start);
    return true;
}

}  // namespace

void TSyncAppList::Parse(const WCHAR* text) {
    if (!text) return;
    size_t pos = 0;
    const WCHAR* name = nullptr;
    size_t nameLength = 0;
    while (NextToken(text, pos, name, nameLength)) {
        TSyncApp app;
        app.name.Attach(SysAllocStringLen(name, static_cast<UINT>(nameLength)));
        const WCHAR* flag = nullptr;
        size_t flagLength = 0;
        if (NextToken(text, pos, flag, flagLength)) {
            // The flag ends at the separator, which _wtol does not read past.
            app.stop = crt::_wtol(flag);
        }
        apps.push_back(std::move(app));
    }
}
