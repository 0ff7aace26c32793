// Reads arbitrary bytes as the text form of a type library, as LoadTypeLib reads a module's TYPELIB
// resource or a ".tlb" file. A refused text must say why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/type_library_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (64u << 10)) return 0;
    com::typelib::Library library;
    std::string error;
    const bool read = com::typelib::ParseLibraryText(
        std::string_view(reinterpret_cast<const char*>(data), size), library, error);
    if (!read && error.empty()) __builtin_trap();
    return 0;
}
