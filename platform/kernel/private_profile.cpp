/*
 * Reads and writes INI-style files by reading the whole file and parsing it into a ProfileDocument
 * on every call. A read then copies one value, or a list of names, into the caller's buffer; any
 * file that cannot be read counts as empty. A write holds one process-wide mutex for its whole
 * sequence: it resolves a symbolic link to its target, reads and edits the document, and replaces
 * the target only if the edit changed something. The replacement is written to a temporary file
 * beside the target and renamed over it. File-system errors reach GetLastError through errno,
 * which is saved and restored around cleanup calls.
 */
#include "platform/kernel/private_profile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/wide_text.h"
#include "platform/kernel/last_error.h"
#include "platform/kernel/native_path.h"
#include "platform/kernel/profile_document.h"

namespace {

using profile::ProfileDocument;

// Any errno not listed becomes ERROR_WRITE_FAULT.
DWORD ErrorFromErrno(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        default:
            return ERROR_WRITE_FAULT;
    }
}

enum class ReadResult { Read, Missing, Failed };

// Missing is kept apart from Failed so that a write can create an absent file. On Failed, errno
// holds the reason.
ReadResult ReadWhole(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block the open
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat info {};
    // Anything that is not a regular file fails. Because info starts zeroed, a failed fstat is not
    // taken for a directory and keeps its own errno, while a directory reports EISDIR and so
    // becomes ERROR_ACCESS_DENIED.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        errno = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return ReadResult::Failed;
    }
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is saved because close may overwrite it.
            const int error = errno;
            ::close(fd);
            errno = error;
            return ReadResult::Failed;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return ReadResult::Read;
}

// Repeats the write until every byte is out, since one write may take only part and a signal may
// interrupt it.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The file a write replaces: the target of a link, so the link stays.
bool WriteTarget(const std::string& path, std::string& target) {
    struct stat info {};
    // A missing file, or one that is not a link, is written at the given path, so a new file is
    // created there.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        target = path;
        return true;
    }
    char resolved[PATH_MAX];
    // realpath follows the whole chain of links and fails when the final file does not exist,
    // which becomes ERROR_PATH_NOT_FOUND.
    if (!::realpath(path.c_str(), resolved)) return false;
    target = resolved;
    return true;
}

// A fresh file beside the target takes the content and then replaces the target in one rename.
bool ReplaceAtomically(const std::string& target, const std::string& bytes) {
    // The new file keeps the old one's permission bits, or 0644 for a new file. fchmod sets the
    // mode exactly, so the umask does not apply to it.
    mode_t mode = 0644;
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0) mode = info.st_mode & 07777;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    // A hidden name in the same folder keeps the rename on one file system: "dir/app.ini" becomes
    // "dir/.app.ini.XXXXXX", and with no slash the file goes in the current folder. mkostemp
    // replaces the X's.
    std::string temporary = folder + "." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // fsync runs before the rename, so the new content is on disk before it takes the old file's
    // place. errno is captured before close can change it.
    const bool written = WriteAll(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        // Reports the error of whichever step failed and removes the temporary file.
        const int failure = written ? errno : error;
        ::unlink(temporary.c_str());
        errno = failure;
        return false;
    }
    return true;
}

// The caller guarantees size is at least 1. The text is cut to size - 1 characters: "Hello" with
// size 4 copies "Hel" and returns 3.
DWORD CopyText(std::u16string_view text, LPWSTR buffer, DWORD size) {
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    text.copy(buffer, n);
    buffer[n] = 0;
    return static_cast<DWORD>(n);
}

// Names each followed by a zero, then one more; a list that does not fit is cut and ends with two zeros.
DWORD CopyList(const std::vector<std::u16string>& names, LPWSTR buffer, DWORD size) {
    std::u16string list;
    for (const auto& name : names) {
        list += name;
        list += u'\0';
    }
    // For names {"a", "bc"} the list "a\0bc\0" needs 6 characters with its final zero. An empty
    // list still gets two zeros when there is room, and returns 0.
    if (list.size() + 1 <= size) {
        list.copy(buffer, list.size());
        buffer[list.size()] = 0;
        if (list.empty() && size > 1) buffer[1] = 0;
        return list.empty() ? 0 : static_cast<DWORD>(list.size());
    }
    // With room for a single character, only one zero fits.
    if (size < 2) {
        buffer[0] = 0;
        return 0;
    }
    // The same list in 5 characters copies "a\0b", puts zeros at 3 and 4, and returns 3; the last
    // name is cut to "b".
    list.copy(buffer, size - 2);
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    return size - 2;
}

std::u16string_view WithoutQuotes(std::u16string_view value) {
    // One pair is stripped only when both ends hold the same quote character; a lone quote is kept
    // because the size must be at least 2.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

bool HoldsLineEnd(std::u16string_view text) {
    return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

bool ValidNames(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
    const std::u16string_view s(section);
    // A ']' inside the section name would end the name early when the file is read back.
    if (HoldsLineEnd(s) || s.find(u']') != std::u16string_view::npos) return false;
    if (key) {
        std::u16string_view k(key);
        while (!k.empty() && (k.front() == u' ' || k.front() == u'\t')) k.remove_prefix(1);
        if (k.empty() || HoldsLineEnd(k) || k.find(u'=') != std::u16string_view::npos || k.front() == u'[' ||
            k.front() == u';')
            return false;
    }
    return !value || !HoldsLineEnd(value);
}

std::mutex& WriteLock() {
    static std::mutex& lock = *new std::mutex;  // never destroyed: writers may run while the process ends
    return lock;
}

}  // namespace

DWORD GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText, LPWSTR buffer, DWORD size,
                               LPCWSTR fileName) {
    // A null buffer or a size of 0 returns at once, without touching the file.
    if (!buffer || size == 0) return 0;
    std::string path;
    std::string bytes;
    // An unusable name leaves bytes empty, so every query falls through to the default or an empty
    // list.
    if (ToNativePath(fileName, path)) (void)ReadWhole(path, bytes);  // a file that cannot be read has no keys
    const ProfileDocument document = ProfileDocument::Parse(bytes);

    // A null section lists the sections even when a key is given.
    if (!section) return CopyList(document.SectionNames(), buffer, size);
    if (!key) return CopyList(document.KeyNames(section), buffer, size);
    if (const auto value = document.Value(section, key)) return CopyText(WithoutQuotes(*value), buffer, size);
    std::u16string_view fallback = defaultText ? std::u16string_view(defaultText) : std::u16string_view();
    while (!fallback.empty() && fallback.back() == u' ') fallback.remove_suffix(1);
    return CopyText(fallback, buffer, size);
}

BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR fileName) {
    // A null section passes only as a flush, with key and value null too.
    if (!section) {
        if (!key && !value) return TRUE;  // a flush: nothing is cached
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    // Names are checked before the lock is taken and before the file is touched, so a rejected
    // call changes nothing.
    if (!ValidNames(section, key, value) || !ToNativePath(fileName, path)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }

    // The lock covers the whole read, edit and replace, so two threads in this process cannot each
    // write over the other's change.
    std::lock_guard<std::mutex> hold(WriteLock());
    std::string target;
    std::string bytes;
    // A missing file reads as empty and is created. On failure, errno comes from realpath or
    // ReadWhole.
    if (!WriteTarget(path, target) || ReadWhole(target, bytes) == ReadResult::Failed) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    ProfileDocument document = ProfileDocument::Parse(bytes);
    // A null key deletes the section, a null value deletes the key, and otherwise the value is
    // set; each call reports whether the document changed.
    const bool changed = !key     ? document.DeleteSection(section)
                         : !value ? document.DeleteKey(section, key)
                                  : document.SetValue(section, key, value);
    // An edit that changes nothing, such as deleting an absent key, leaves the file alone and
    // creates no new file.
    if (!changed) return TRUE;
    if (!ReplaceAtomically(target, document.Serialize())) {
        SetLastError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
