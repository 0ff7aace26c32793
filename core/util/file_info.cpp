/*
 * Answers file queries for TStringEx paths with POSIX calls. The functions convert the path with
 * ToNativePath and return false when the conversion or the system call fails. Sizes and status
 * come from stat, which follows links; times come from statx and free space from statvfs.
 * Functions with output parameters reset them before any check, so a false result leaves them zero
 * or empty.
 */
#include "core/util/file_info.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/util/path_text.h"
#include "platform/kernel/native_path.h"

namespace {

bool Native(const TStringEx& path, std::string& out) {
    return ToNativePath(static_cast<const WCHAR*>(path), out);
}

bool StatOf(const TStringEx& path, struct stat& info) {
    std::string native;
    return Native(path, native) && ::stat(native.c_str(), &info) == 0;
}

// 100-ns ticks since 1601 of a POSIX time.
FILETIME FileTimeOf(int64_t seconds, uint32_t nanoseconds) {
    // This is the number of seconds between the two epochs. For example, 0 seconds and 250 ns give
    // 116444736000000002 ticks, split into high word 0x019DB1DE and low word 0xD53E8002.
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    const uint64_t ticks =
        static_cast<uint64_t>(seconds + kSecondsFrom1601To1970) * 10000000u + nanoseconds / 100;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace

bool FileExists(const TStringEx& path) {
    struct stat info {};
    // stat follows links, so a link whose target is missing reports false.
    return StatOf(path, info);
}

bool IsFolder(const TStringEx& path) {
    struct stat info {};
    return StatOf(path, info) && S_ISDIR(info.st_mode);
}

bool SetHiddenAttribute(const TStringEx&) {
    // Always reports failure and changes nothing.
    return false;
}

bool DeleteFileEx(const TStringEx& path, bool /*bForce*/) {
    std::string native;
    return Native(path, native) && ::unlink(native.c_str()) == 0;
}

bool GetFileSize(const TStringEx& path, uint32_t& low, uint32_t& high) {
    low = high = 0;
    uint64_t size = 0;
    // The 64-bit size is split into two words: 5 GiB (0x140000000) gives high 1 and low
    // 0x40000000.
    if (!GetFileSize(path, size)) return false;
    low = static_cast<uint32_t>(size);
    high = static_cast<uint32_t>(size >> 32);
    return true;
}

bool GetFileSize(const TStringEx& path, uint64_t& size) {
    size = 0;
    struct stat info {};
    // A folder has no size here, so the call fails.
    if (!StatOf(path, info) || S_ISDIR(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool GetFileTime(const TStringEx& path, uint32_t which, TDateTime& out) {
    out = TDateTime();
    std::string native;
    struct statx info {};
    if (!Native(path, native) ||
        ::statx(AT_FDCWD, native.c_str(), 0, STATX_BTIME | STATX_ATIME | STATX_MTIME, &info) != 0)
        return false;
    FILETIME time{};
    switch (which) {
        case 0:
            // Not every file system reports birth time. When it is missing, statx clears
            // STATX_BTIME in the mask, and the call fails rather than return a zero time.
            if (!(info.stx_mask & STATX_BTIME)) return false;
            time = FileTimeOf(info.stx_btime.tv_sec, info.stx_btime.tv_nsec);
            break;
        case 1:
            time = FileTimeOf(info.stx_atime.tv_sec, info.stx_atime.tv_nsec);
            break;
        case 2:
            time = FileTimeOf(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
            break;
        default:
            break;
    }
    out = TDateTime(time);
    return true;
}

bool CanWriteToFolder(const TStringEx& folder) {
    std::string native;
    if (!Native(AppendPathSeparator(folder), native)) return false;
    // mkostemp replaces the six trailing X's with a unique name and creates the file exclusively;
    // O_CLOEXEC keeps the descriptor out of child processes.
    native += "vexarion.tmp.XXXXXX";
    const int fd = ::mkostemp(native.data(), O_CLOEXEC);
    // A full disk or an exhausted quota still counts as writable, since permission was not what
    // failed.
    if (fd < 0) return errno == ENOSPC || errno == EDQUOT;
    ::unlink(native.c_str());
    ::close(fd);
    return true;
}

bool GetFreeSpace(const TStringEx& path, uint64_t& free, bool bRequireWritable) {
    free = 0;
    if (bRequireWritable && !CanWriteToFolder(path)) return false;
    std::string native;
    struct statvfs info {};
    if (!Native(path, native) || ::statvfs(native.c_str(), &info) != 0) return false;
    // f_bavail counts the blocks available to unprivileged users, in units of f_frsize: 1000
    // blocks of 4096 bytes give 4096000.
    free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

bool SetCurrentFolder(const TStringEx& path) {
    std::string native;
    return Native(path, native) && ::chdir(native.c_str()) == 0;
}
