// Checks arbitrary bytes as a signed resource library against a key made at start: nothing the bytes say
// (the trailer's length, the signature) may make the check read outside the file or pass.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/util/resource_signature.h"
#include "core/util/rsa_functions.h"

namespace {

std::vector<uint8_t> g_publicKey;

std::vector<uint8_t> ReadAll(const char* path) {
    std::vector<uint8_t> bytes;
    FILE* file = std::fopen(path, "rb");
    if (!file) return bytes;
    uint8_t chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/vexa-fuzz-key-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    const std::string publicPath = std::string(folder) + "/public.der";
    const std::string privatePath = std::string(folder) + "/private.der";
    if (!GenerateRsaKeyPair(publicPath.c_str(), privatePath.c_str(), 1024, 65537, nullptr, nullptr))
        std::abort();
    g_publicKey = ReadAll(publicPath.c_str());
    unlink(publicPath.c_str());
    unlink(privatePath.c_str());
    rmdir(folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    const int fd = memfd_create("fuzz", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    // Random bytes never carry a good signature of a key made at start.
    if (VerifyResourceDll(path.c_str(), g_publicKey.data(), static_cast<uint32_t>(g_publicKey.size())))
        std::abort();
    uint32_t n = 0;
    if (ReadSignatureLength(path.c_str(), n)) {
        std::vector<uint8_t> signature(n);
        (void)ReadSignature(path.c_str(), signature.data(), n);  // may fail; must stay inside the file
    }
    close(fd);
    return 0;
}
