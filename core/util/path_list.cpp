/*
 * Builds a path list from delimiter-split text or from a text list, and renders it on demand into
 * a zero-separated buffer that ends with one more zero. Each add sets changed_, and GetBuffer
 * rebuilds the buffer only while that flag is set.
 */
#include "core/util/path_list.h"

#include "platform/base/wide_text.h"

void TPathList::AddTokens(const WCHAR* text, const WCHAR* delimiters) {
    if (!text || !delimiters) return;
    // wcstok writes zeros into the text it splits, so it works on this copy and never on the
    // caller's text.
    TStringEx copy(text);
    WCHAR* state = nullptr;
    for (WCHAR* part = crt::wcstok(copy.GetBuffer(), delimiters, &state); part;
         part = crt::wcstok(nullptr, delimiters, &state))
        paths_.emplace_back(part);
    changed_ = true;
}

void TPathList::AddAll(const TTextList& texts) {
    paths_.insert(paths_.end(), texts.begin(), texts.end());
    changed_ = true;
}

const WCHAR* TPathList::GetBuffer() {
    if (changed_) {
        buffer_.clear();
        for (const TStringEx& path : paths_) {
            const WCHAR* text = path;
            if (text) buffer_.insert(buffer_.end(), text, text + path.GetLength());
            buffer_.push_back(0);
        }
        buffer_.push_back(0);
        // An empty list has only the zero pushed above, so one more is added: no paths gives {0,
        // 0}.
        if (paths_.empty()) buffer_.push_back(0);
        changed_ = false;
    }
    return buffer_.data();
}
