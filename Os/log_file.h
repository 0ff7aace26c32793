// Rolling UTF-16 log files: "<base>_<day of year %03d>_<sequence %03d>.log", each starting with the bytes
// FF FE and the 25-character date line ("Wed Jan 02 02:03:55 1980\n"), replaced by the next file of the day
// once it holds the maximum number of lines.
//
// Contract:
// - TLogFile_New / TLogFile_Init keep a copy of the name without a last ".log" extension (any case); no file
//   is opened. The base name plus "_ddd_sss.log" must fit in kLogFileNameSize characters, or opening fails.
// - TLogFile_Open creates the next free name of the day (the sequence restarts at 0 on a new day). A file is
//   only ever created new: a name that exists in any form (file, folder, link) is skipped, never truncated or
//   followed. False when no file could be created (the handle is then invalid).
// - TLogFile_Write writes the characters without terminator; a text holding "\n" anywhere counts as one
//   line; at the maximum the log rolls to its next file. Returns the write's result, bytes in count. When
//   the file could not be created, writes fail and the log counts and rolls on.
// - Not thread-safe: the owner serialises every call (the trace log runs under the trace lock).
#pragma once

#include "platform/base/types.h"

inline constexpr size_t kLogFileNameSize = 1024;  // UTF-16 characters, terminator included

struct TLogFile {
    HANDLE m_hFile;
    WCHAR* m_szBaseFileName;
    INT m_nMaxLines;
    INT m_nLineCount;
    INT m_nSequence;
    INT m_nDay;
};

TLogFile* TLogFile_New(const WCHAR* fileName, INT maxLines);
void TLogFile_Init(TLogFile* self, const WCHAR* fileName, INT maxLines);
bool TLogFile_Open(TLogFile* self);
bool TLogFile_Write(TLogFile* self, const WCHAR* text, DWORD& count);
void TLogFile_Flush(TLogFile* self);
bool TLogFile_Read(TLogFile* self, void* buffer, DWORD size, DWORD& count);
// Closes the current file, if any; the log can be opened again.
void TLogFile_Close(TLogFile* self);
void TLogFile_Free(TLogFile* self);
void TLogFile_Delete(TLogFile* self);

// Day of the year of the local time (GetLocalTime), 0 for 1 January.
INT Os_GetDayOfYear();
