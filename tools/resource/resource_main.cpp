// vexa-resource: makes the key pair that signs resource libraries, turns a string table's text into the
// C source of a library, signs a built library (appends its trailer) and checks a signature.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/util/resource_signature.h"
#include "core/util/rsa_functions.h"
#include "platform/base/code_page.h"
#include "tools/resource/string_table_text.h"

namespace {

// The exit codes are 0 for success, 1 for an operation that failed and 2 for a command line that
// does not match the usage.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kDefaultBits = 1024;  // a 140-byte public key, the size the libraries' readers were made for
// The usual RSA public exponent.
constexpr unsigned kExponent = 65537;

void Usage(FILE* to) {
    std::fputs(
        "usage: vexa-resource keygen PUBLIC.der PRIVATE.der [--bits N]\n"
        "       vexa-resource table STRINGS.txt LIBRARY.c\n"
        "       vexa-resource sign LIBRARY PRIVATE.der\n"
        "       vexa-resource verify LIBRARY PUBLIC.der\n"
        "\n"
        "keygen  makes an RSA key pair: the public key (PKCS #1 DER) and a new private key file (mode 0600)\n"
        "table   writes the C source of a resource library holding the string table of STRINGS.txt\n"
        "        (lines \"<id> <text>\"; \\n, \\t and \\\\ escapes; # comments)\n"
        "sign    appends the signature trailer to a built library\n"
        "verify  exits with 0 when the library's signature is good for the public key\n",
        to);
}

// Prints the message with the tool's prefix and returns the failure code, so callers can return
// its result directly.
int Fail(const std::string& message) {
    std::fprintf(stderr, "vexa-resource: %s\n", message.c_str());
    return kExitFailure;
}

bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Reads the whole file as raw bytes, and binary mode keeps line ends unchanged. An empty file
    // gives empty bytes and true. Only a failed open or a hard read error gives false.
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Paths arrive from argv as UTF-8 and are converted to UTF-16 for the library calls that take
// TStringEx.
TStringEx Wide(const std::string& path) {
    return TStringEx(text::Utf8ToUtf16(path).c_str());
}

int KeyGen(const std::vector<std::string>& args) {
    int bits = kDefaultBits;
    // A bits option is recognised only as "keygen PUBLIC PRIVATE --bits N", which gives four
    // arguments. Any count other than two or four, or four without "--bits" third, is a usage
    // error.
    if (args.size() == 4 && args[2] == "--bits") {
        try {
            bits = std::stoi(args[3]);
        } catch (...) {
            // A value that is not a number, or does not fit an int, becomes 0, so it fails the
            // range check below with the same message.
            bits = 0;
        }
        if (bits < 512 || bits > 8192) return Fail("--bits wants a number from 512 to 8192");
    } else if (args.size() != 2) {
        Usage(stderr);
        return kExitUsage;
    }
    // The pair is written first. The private key is then read back from its file and self-tested,
    // so a key file that reads back wrong fails here.
    if (!GenerateRsaKeyPair(Wide(args[0]), Wide(args[1]), bits, kExponent, nullptr, nullptr))
        return Fail("cannot make the key pair (an existing private key file is never replaced)");
    std::string privateKey;
    if (!ReadFile(args[1], privateKey) || !TestPrivateKey(reinterpret_cast<const uint8_t*>(privateKey.data()),
                                                          static_cast<uint32_t>(privateKey.size())))
        return Fail("the new private key fails its self test");
    return kExitOk;
}

int Table(const std::vector<std::string>& args) {
    std::string text;
    if (!ReadFile(args[0], text)) return Fail("cannot read " + args[0]);
    resources::StringTable table;
    std::string error;
    if (!resource_tool::ParseStringTableText(text, table, error)) return Fail(args[0] + ": " + error);
    // trunc replaces any existing output file. The input path is passed on as the origin for
    // LibrarySource.
    std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
    out << resource_tool::LibrarySource(table, args[0]);
    out.close();
    // Closing flushes the output first, so a write error shows in the stream state tested here.
    return out ? kExitOk : Fail("cannot write " + args[1]);
}

int Sign(const std::vector<std::string>& args) {
    std::string key;
    if (!ReadFile(args[1], key)) return Fail("cannot read " + args[1]);
    // The private key file's bytes are passed as they were read, and the trailer is appended to
    // the library file named by the first argument.
    if (!AppendSignatureTrailer(Wide(args[0]), reinterpret_cast<const uint8_t*>(key.data()),
                                static_cast<uint32_t>(key.size())))
        return Fail("cannot sign " + args[0]);
    return kExitOk;
}

int Verify(const std::vector<std::string>& args) {
    std::string key;
    if (!ReadFile(args[1], key)) return Fail("cannot read " + args[1]);
    // Every reason the check can fail is reported as the same message.
    if (!VerifyResourceDll(Wide(args[0]), reinterpret_cast<const uint8_t*>(key.data()),
                           static_cast<uint32_t>(key.size())))
        return Fail(args[0] + ": no good signature");
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is dropped, so all[0] is the command.
    const std::vector<std::string> all(argv + 1, argv + argc);
    if (all.empty()) {
        Usage(stderr);
        return kExitUsage;
    }
    // Help goes to stdout with success, while every usage error goes to stderr with code 2.
    if (all[0] == "--help" || all[0] == "-h") {
        Usage(stdout);
        return kExitOk;
    }
    const std::vector<std::string> args(all.begin() + 1, all.end());
    // keygen checks its own argument count because it takes two or four arguments. The other
    // commands need exactly two, and anything else falls through to the usage message.
    if (all[0] == "keygen") return KeyGen(args);
    if (args.size() == 2 && all[0] == "table") return Table(args);
    if (args.size() == 2 && all[0] == "sign") return Sign(args);
    if (args.size() == 2 && all[0] == "verify") return Verify(args);
    Usage(stderr);
    return kExitUsage;
}
