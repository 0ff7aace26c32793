// SHA-1 digests of byte runs and of files, on OpenSSL's EVP interface.
//
// TSha1: Init starts a digest; Update(data, length) adds bytes and is false unless started, data is given
// and length > 0; Final(out, size) writes the 20 bytes when out holds at least 20 and ends the digest,
// otherwise does nothing. Init again restarts.
//
// DigestFile(path, tail, out, size): the SHA-1 of the file without its last `tail` bytes. False for a
// negative tail, an out of fewer than 20 bytes, a file that cannot be opened or read whole, a folder, and a
// tail of the whole file or more (with tail 0 the whole file is digested, even an empty one). Sizes are
// 64-bit.
#pragma once

#include <cstdint>
#include <memory>

#include "core/string_ex.h"

class TSha1 {
public:
    TSha1();
    virtual ~TSha1();
    TSha1(const TSha1&) = delete;
    TSha1& operator=(const TSha1&) = delete;

    void Init();
    [[nodiscard]] bool Update(const uint8_t* data, int32_t length);
    void Final(uint8_t* out, int32_t size);
    static constexpr int32_t DigestLength() { return 20; }

private:
    struct Context;
    std::unique_ptr<Context> context_;
    bool started_ = false;
};

[[nodiscard]] bool DigestFile(const TStringEx& path, int32_t tail, uint8_t* out, int32_t size);
