// Reads arbitrary text as a registration script, as the registrar reads a module's REGISTRY resource.
// Input: one byte choosing the encoding of the rest (even: UTF-8, as resources are read; odd: raw UTF-16
// units, as IRegistrar::StringRegister takes them), then the script. Only the reader runs: nothing is
// written to the registry. Every script is either accepted or refused with ERROR_INVALID_DATA.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/code_page.h"
#include "platform/com/registration_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (64u << 10)) return 0;
    std::u16string script;
    if (data[0] % 2 == 0) {
        script = text::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        script.resize((size - 1) / 2);
        std::memcpy(script.data(), data + 1, script.size() * sizeof(char16_t));
    }
    // A module path that itself reads like script text.
    static const com::Replacements replacements{{u"Module", u"/opt/a { b }/it's %MODULE% NoRemove.so"}};
    const HRESULT hr = com::ParseRegistrationScript(script, replacements);
    if (hr != S_OK && hr != HRESULT_FROM_WIN32(13)) __builtin_trap();
    return 0;
}
