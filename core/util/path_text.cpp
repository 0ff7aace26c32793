/*
 * Defines the shared path constants and the separator rule. Both '/' and '\\' count as separators,
 * AppendPathSeparator adds '/' only when the last character is neither, and WithSlashes turns
 * every backslash into '/'.
 */
#include "core/util/path_text.h"

const TStringEx PathSeparator(u"/");
const TStringEx UncPrefix(u"//");
const TStringEx AltPathSeparator(u"\\");
const TStringEx AllFilesPattern(u"*.*");
const TStringEx PathSeparators(u"/\\");
const TStringEx InvalidFileNameChars(u"?\"/\\<>*|:' ");
const TStringEx InvalidPathChars(u"?\"<>*|'");

bool IsPathSeparator(WCHAR c) {
    return c == u'/' || c == u'\\';
}

TStringEx AppendPathSeparator(const TStringEx& path) {
    const unsigned length = path.GetLength();
    TStringEx out(path);
    // The length test comes first, so an empty path never reads index length - 1.
    if (length == 0 || !IsPathSeparator(static_cast<const WCHAR*>(path)[length - 1])) out += u"/";
    return out;
}

TStringEx WithSlashes(const TStringEx& path) {
    TStringEx out(path);
    TStringEx::ReplaceAll(out, u"\\", u"/");
    return out;
}
