/*
 * Implements rolling log files. Init keeps the base name. Open takes the day from local time,
 * restarts the sequence on a new day, and tries exclusive creation of successive names until one
 * is free, then writes the byte-order mark and a date line. Write appends text and counts lines;
 * once the count reaches the maximum, it closes the file, opens the next name and resets the
 * count.
 */
#include "Os/log_file.h"

#include <bit>
#include <cerrno>
#include <climits>

#include "Os/allocator.h"
#include "Os/file.h"
#include "platform/base/format.h"
#include "platform/base/wide_text.h"
#include "platform/kernel/system_time.h"
#include "platform/kernel/time_calendar.h"

// The mark FF FE is paired with text written straight from memory, which matches only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little, "log files are written as UTF-16 little-endian");

namespace {

constexpr const char16_t* kDayNames[7] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
constexpr const char16_t* kMonthNames[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
// This is the character count of "Wed Jan 02 02:03:55 1980\n". The buffers add one for the
// terminator, which WriteHeader does not write.
constexpr size_t kTimeLineLength = 25;

calendar::CivilDate DateOf(const SYSTEMTIME& t) {
    return calendar::DateFrom1601(calendar::DaysFrom1601(t.wYear, t.wMonth, t.wDay));
}

// 0 for 1 January.
INT DayOfYear(const SYSTEMTIME& t) {
    // dayOfYear is 1-based here: 3 February gives 34 - 1 = 33.
    return DateOf(t).dayOfYear - 1;
}

// The 25-character date line, as the C runtime's wide ctime writes it ("Wed Jan 02 02:03:55 1980\n").
void FormatTimeLine(const SYSTEMTIME& t, WCHAR (&line)[kTimeLineLength + 1]) {
    // The weekday is computed from the date, so the input's wDayOfWeek field is ignored.
    FormatText(line, kTimeLineLength + 1, u"%s %s %02d %02d:%02d:%02d %4d\n", kDayNames[DateOf(t).dayOfWeek],
               kMonthNames[t.wMonth - 1], t.wDay, t.wHour, t.wMinute, t.wSecond, t.wYear);
}

bool WriteHeader(HANDLE file, const SYSTEMTIME& now) {
    WCHAR line[kTimeLineLength + 1];
    FormatTimeLine(now, line);
    const BYTE bom[2] = {0xFF, 0xFE};
    DWORD count = 0;
    return TFile_Write(file, bom, sizeof bom, count) &&
           TFile_Write(file, line, static_cast<DWORD>(kTimeLineLength * sizeof(WCHAR)), count);
}

}  // namespace

TLogFile* TLogFile_New(const WCHAR* fileName, INT maxLines) {
    return NEW_OBJECT_AT(TLogFile, TLogFile_Init, fileName, maxLines);
}

void TLogFile_Init(TLogFile* self, const WCHAR* fileName, INT maxLines) {
    self->m_hFile = nullptr;
    self->m_szBaseFileName = NEW_DUPSTRING_AT("New_DupString(szFileName)", fileName);
    if (self->m_szBaseFileName) {
        WCHAR* extension = crt::wcsrchr(self->m_szBaseFileName, u'.');
        // Only the last dot is checked, without regard to case: "d.log.log" becomes "d.log", and
        // "c.txt" is kept.
        if (extension && crt::_wcsicmp(extension, u".log") == 0) *extension = 0;
    }
    self->m_nMaxLines = maxLines;
    self->m_nLineCount = 0;
    self->m_nSequence = 0;
    self->m_nDay = 0;
}

bool TLogFile_Open(TLogFile* self) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const INT day = DayOfYear(now);
    if (day != self->m_nDay) {
        self->m_nDay = day;
        self->m_nSequence = 0;
    }
    // Marked invalid before any failure path, so later writes fail instead of reaching a closed
    // handle.
    self->m_hFile = INVALID_HANDLE_VALUE;
    if (!self->m_szBaseFileName) return false;

    WCHAR name[kLogFileNameSize];
    HANDLE file = INVALID_HANDLE_VALUE;
    for (;;) {
        if (self->m_nSequence == INT_MAX) return false;
        const int length = FormatText(name, kLogFileNameSize, u"%s_%03d_%03d.log", self->m_szBaseFileName,
                                      day, self->m_nSequence);
        // A name of kLogFileNameSize - 1 characters or more fails rather than opening a name that
        // was cut short.
        if (static_cast<size_t>(length) >= kLogFileNameSize - 1) return false;
        // Advanced before the attempt, so a taken name is skipped and a later Open on the same day
        // continues after the last name tried.
        ++self->m_nSequence;
        if (TFile_CreateNew(name, file)) break;
        // Only an existing name moves on to the next sequence; any other error, such as a missing
        // folder, ends the attempt.
        if (errno != EEXIST) return false;
    }
    self->m_hFile = file;
    return WriteHeader(file, now);
}

bool TLogFile_Write(TLogFile* self, const WCHAR* text, DWORD& count) {
    const size_t length = crt::wcslen(text);
    // Clamped so that the byte count fits in a DWORD.
    const size_t characters = length < UINT32_MAX / sizeof(WCHAR) ? length : UINT32_MAX / sizeof(WCHAR);
    const DWORD bytes = static_cast<DWORD>(characters * sizeof(WCHAR));
    const bool written = TFile_Write(self->m_hFile, text, bytes, count);
    if (crt::wcschr(text, u'\n')) ++self->m_nLineCount;
    // Counts and rolls even when the write failed, so a log whose file could not be created
    // retries creation every m_nMaxLines lines.
    if (self->m_nLineCount >= self->m_nMaxLines) {
        TLogFile_Close(self);
        TLogFile_Open(self);
        // Reset after reopening, because TLogFile_Open does not touch the line count.
        self->m_nLineCount = 0;
    }
    return written;
}

void TLogFile_Flush(TLogFile* self) {
    TFile_Flush(self->m_hFile);
}

bool TLogFile_Read(TLogFile* self, void* buffer, DWORD size, DWORD& count) {
    return TFile_Read(self->m_hFile, buffer, size, count);
}

void TLogFile_Close(TLogFile* self) {
    TFile_Close(self->m_hFile);
    // Nulled so that a second close decodes to -1 and does nothing.
    self->m_hFile = nullptr;
}

void TLogFile_Free(TLogFile* self) {
    TLogFile_Close(self);
    DELETE_AT("Delete(self->m_szBaseFileName)", self->m_szBaseFileName);
    self->m_szBaseFileName = nullptr;
}

void TLogFile_Delete(TLogFile* self) {
    if (!self) return;
    TLogFile_Free(self);
    DELETE_AT("Delete(self)", self);
}

INT Os_GetDayOfYear() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return DayOfYear(now);
}
