// Initialisation files ("private profiles"): sections of "key=value" lines, read and written by name.
//
// Contract:
// - Files are UTF-8 (a leading byte-order mark is skipped and kept); lines end with "\n" or "\r\n", and an
//   edited file keeps the line end its first line had. A backslash in the file name reads as a "/"; a
//   relative name is taken from the current folder (there is no system folder for these files). A name
//   of PATH_MAX bytes or more fails.
// - Section and key names compare without case (ASCII) and are trimmed of blanks and tabs; "[name]" opens
//   a section (a missing "]" ends the name at the line end); a line starting with ";" is a comment; lines
//   before the first section belong to none. The first section and the first key of a name win.
// - GetPrivateProfileStringW(section, key, default, buffer, size, file):
//   * section and key given: the key's value, trimmed, and without one pair of matching quotes ('' or "")
//     around it; a missing file, section or key (or a key line without "=") copies the default (null is
//     "") without its trailing blanks. The text is cut to size - 1 characters; returns the characters copied.
//   * key null: the section's key names; section null: the file's section names (each once). Each name is
//     followed by a zero and the list by one more; a list that does not fit is cut (its last name too),
//     ends with two zeros and the result is size - 2. Otherwise the characters without the final zero.
//   * 0 for a null buffer or a size of 0.
// - WritePrivateProfileStringW(section, key, value, file): sets the key ("key=value"; an existing line keeps
//   its key as written), adds a missing key at the end of its section and a missing section at the end of
//   the file, creating the file (mode 0644) when needed. A null value deletes the key, a null key the whole
//   section (every section of that name). All three null: nothing is cached, TRUE. A null section otherwise,
//   an empty key, a section holding "]", a key holding "=" or starting with "[" or ";", and any name or
//   value holding a line end fail with ERROR_INVALID_PARAMETER (they would read back as other lines).
//   A write is atomic: the new content goes to a fresh file beside the target, which then replaces it, so a
//   reader sees the old file or the new one, never a mix; a link is written through to the file it names.
//   Writes of one process are serialised; writes of two processes to one file at once may lose one.
//   FALSE with the reason in GetLastError when the file cannot be read or replaced.
#pragma once

#include "platform/base/types.h"

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName);
BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName);
