/*
 * Implements the Os file calls on POSIX descriptors, each carried as an opaque HANDLE. The open
 * calls share one helper that converts the UTF-16 name to UTF-8, adds close-on-exec and retries
 * when a signal interrupts. Every other call decodes the handle first and does nothing, or fails,
 * for null and INVALID_HANDLE_VALUE.
 */
#include "Os/file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/code_page.h"

namespace {

// A handle is the descriptor plus one, so that no descriptor maps to the null handle.
HANDLE FromFd(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1);
}
// Both non-handles decode to -1, and every caller below checks for that before touching a
// descriptor.
int ToFd(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
    return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1);
}

bool OpenWith(const WCHAR* name, int flags, HANDLE& handle) {
    // Set first so that each false return leaves the handle invalid rather than stale.
    handle = INVALID_HANDLE_VALUE;
    if (!name) return false;
    const std::string path = text::Utf16ToUtf8(name);
    int fd;
    do {
        // The 0644 mode takes effect only when O_CREAT actually creates the file.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    handle = FromFd(fd);
    return true;
}

}  // namespace

bool TFile_Open(const WCHAR* name, HANDLE& handle) {
    return OpenWith(name, O_RDONLY, handle);
}

bool TFile_Create(const WCHAR* name, HANDLE& handle) {
    return OpenWith(name, O_RDWR | O_CREAT | O_TRUNC, handle);
}

bool TFile_CreateNew(const WCHAR* name, HANDLE& handle) {
    // With O_EXCL, open fails with EEXIST for any existing name, a dangling link included, so the
    // file is always new.
    return OpenWith(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, handle);
}

void TFile_Close(HANDLE handle) {
    const int fd = ToFd(handle);
    if (fd >= 0) ::close(fd);
}

void TFile_Flush(HANDLE handle) {
    const int fd = ToFd(handle);
    if (fd >= 0) ::fsync(fd);
}

bool TFile_Read(HANDLE handle, void* buffer, DWORD size, DWORD& count) {
    count = 0;
    const int fd = ToFd(handle);
    if (fd < 0) return false;
    ssize_t n;
    do {
        // This is a single read call: a short count, or 0 at end of file, still counts as success.
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return false;
    count = static_cast<DWORD>(n);
    return true;
}

bool TFile_Write(HANDLE handle, const void* buffer, DWORD size, DWORD& count) {
    count = 0;
    const int fd = ToFd(handle);
    if (fd < 0) return false;
    const auto* bytes = static_cast<const char*>(buffer);
    // Loops over short writes until every byte is out. On an error, count still holds the bytes
    // written before it.
    while (count < size) {
        const ssize_t n = ::write(fd, bytes + count, size - count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        count += static_cast<DWORD>(n);
    }
    return true;
}

bool TFile_Seek(HANDLE handle, LONG distance, DWORD method) {
    const int fd = ToFd(handle);
    if (fd < 0) return false;
    int whence;
    switch (method) {
        case FILE_BEGIN:
            whence = SEEK_SET;
            break;
        case FILE_CURRENT:
            whence = SEEK_CUR;
            break;
        case FILE_END:
            whence = SEEK_END;
            break;
        default:
            return false;
    }
    // lseek fails when the resulting offset would be negative, so seeking -1 from FILE_BEGIN
    // returns false.
    return ::lseek(fd, distance, whence) >= 0;
}

bool TFile_Tell(HANDLE handle, DWORD* position) {
    if (!position) return false;
    const int fd = ToFd(handle);
    if (fd < 0) return false;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return false;
    *position = static_cast<DWORD>(at);
    return true;
}

void TFile_SetEnd(HANDLE handle) {
    const int fd = ToFd(handle);
    if (fd < 0) return;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // Cuts the file at the current position; a failed truncate is ignored.
    if (at >= 0) (void)::ftruncate(fd, at);
}
