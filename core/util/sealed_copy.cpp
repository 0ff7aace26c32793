/*
 * Makes a sealed memory-file copy of a regular file. Of opens the source without blocking and
 * checks that it is a regular file within maxBytes. It then copies the file into a sealable memfd
 * with CopyAll and seals it against writes, growth, shrinking and further sealing. The object owns
 * the descriptor until Release hands it on.
 */
#include "core/util/sealed_copy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/kernel/native_path.h"

namespace {

// Copies to the end of from, refusing more than maxBytes.
bool CopyAll(int from, int to, uint64_t maxBytes) {
    char chunk[65536];
    uint64_t copied = 0;
    for (;;) {
        const ssize_t n = ::read(from, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        copied += static_cast<uint64_t>(n);
        // The size is bounded again while reading, since the file can grow after fstat.
        if (copied > maxBytes) return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, chunk + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += w;
        }
    }
}

}  // namespace

std::unique_ptr<TSealedCopy> TSealedCopy::Of(const TStringEx& path, uint64_t maxBytes) {
    std::string native;
    if (!ToNativePath(static_cast<const WCHAR*>(path), native)) return nullptr;
    // O_NONBLOCK keeps the open of a FIFO from waiting, and such a file then fails the S_ISREG
    // check.
    const int source = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (source < 0) return nullptr;
    struct stat info {};
    int copy = -1;
    if (::fstat(source, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<uint64_t>(info.st_size) <= maxBytes)
        copy = ::memfd_create("resource", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    const bool copied =
        copy >= 0 && CopyAll(source, copy, maxBytes) &&
        ::fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    ::close(source);
    if (!copied) {
        if (copy >= 0) ::close(copy);
        return nullptr;
    }
    return std::unique_ptr<TSealedCopy>(new TSealedCopy(copy));
}

// The path names the descriptor itself, so it opens the sealed copy only while fd_ stays open.
TSealedCopy::TSealedCopy(int fd) : fd_(fd), path_(("/proc/self/fd/" + std::to_string(fd)).c_str()) {}

TSealedCopy::~TSealedCopy() {
    if (fd_ >= 0) ::close(fd_);
}

int TSealedCopy::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}
