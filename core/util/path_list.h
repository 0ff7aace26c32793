// TPathList: the list of paths a copy or move takes, and its character-buffer form: every path followed by a
// zero, and one more zero at the end.
//
// - AddTokens(text, delimiters): splits the text at any of the delimiter characters (as wcstok does: runs of
//   delimiters make no empty parts) and appends every part. AddAll appends every text of a list.
// - GetBuffer: the buffer form, rebuilt after changes; valid until the next change. An empty list gives the
//   two zeros.
#pragma once

#include <vector>

#include "core/string_ex.h"
#include "core/util/text_list.h"

class TPathList {
public:
    TPathList() = default;
    virtual ~TPathList() = default;

    void AddTokens(const WCHAR* text, const WCHAR* delimiters);
    void AddAll(const TTextList& texts);
    const WCHAR* GetBuffer();

    const TTextList& GetPaths() const { return paths_; }
    size_t GetCount() const { return paths_.size(); }

private:
    bool changed_ = true;
    TTextList paths_;
    std::vector<WCHAR> buffer_;
};
