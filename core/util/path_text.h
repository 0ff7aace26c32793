// The path texts the file utilities share, and the separator rule. Paths are POSIX: the separator is "/";
// a backslash (from settings written for Windows) is read as one too.
//
// - The constants are built when the program starts and stay for its life; read them, never change them.
// - AppendPathSeparator(path): the path with PathSeparator appended when it is empty or its last character
//   is neither "/" nor "\"; otherwise the path unchanged.
// - IsPathSeparator(c): "/" or "\".
// - WithSlashes(path): the path with every backslash written as "/", for calls that take a path as it stands
//   (the Os file calls).
#pragma once

#include "core/string_ex.h"

extern const TStringEx PathSeparator;         // "/"
extern const TStringEx UncPrefix;             // "//", a path that names its root twice
extern const TStringEx AltPathSeparator;      // "\", read as a separator
extern const TStringEx AllFilesPattern;       // "*.*", every name
extern const TStringEx PathSeparators;        // "/" and "\"
extern const TStringEx InvalidFileNameChars;  // ? " / \ < > * | : ' and space
extern const TStringEx InvalidPathChars;      // ? " < > * | '

TStringEx AppendPathSeparator(const TStringEx& path);
bool IsPathSeparator(WCHAR c);
TStringEx WithSlashes(const TStringEx& path);
