// A sealed in-memory copy of a file: its bytes read once into a memory file that nobody can change any
// more (write, grow and shrink seals), so what is checked and what is later used are the same bytes
// whatever becomes of the file on disk.
//
// - TSealedCopy::Of(path, maxBytes): the copy of a regular file of at most maxBytes; null when the path is
//   not one (a FIFO or device is never opened for long: the open does not block), is larger (also when it
//   grows while it is copied), cannot be read, or a memory file cannot be made.
// - Path(): a name under which the copy opens for reading ("/proc/self/fd/<n>"), valid while the copy is
//   held. Release(): hands the descriptor on (for example to loader::LoadLibraryFromDescriptor); the copy
//   then closes nothing.
// One thread at a time per object.
#pragma once

#include <cstdint>
#include <memory>

#include "core/string_ex.h"

class TSealedCopy {
public:
    static std::unique_ptr<TSealedCopy> Of(const TStringEx& path, uint64_t maxBytes);
    ~TSealedCopy();
    TSealedCopy(const TSealedCopy&) = delete;
    TSealedCopy& operator=(const TSealedCopy&) = delete;

    const TStringEx& Path() const { return path_; }
    int Release();

private:
    explicit TSealedCopy(int fd);

    int fd_;
    TStringEx path_;
};
