// The module loader: shared objects by file, built-in tables by name, handles and file names.

#include "platform/kernel/module_loader.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/code_page.h"
#include "platform/kernel/string_resource.h"

namespace {

// The exported function of the built-in table registered below; its fixed result shows that the
// pointer GetProcAddress hands back really calls this code.
int Answer() {
    return 42;
}

// Both LoadLibraryW calls on one file take a reference each, which is why two FreeLibrary calls
// succeed and the third fails.
TEST(ModuleLoader, SharedObjectsByFile) {
    const HMODULE math = LoadLibraryW(u"libm.so.6");
    ASSERT_NE(math, nullptr);
    EXPECT_EQ(LoadLibraryW(u"libm.so.6"), math) << "the same object answers the same handle";
    const FARPROC cosine = GetProcAddress(math, "cos");
    ASSERT_NE(cosine, nullptr);
    // An address inside the object's code maps back to the handle that loaded it.
    EXPECT_EQ(loader::ModuleFromAddress(reinterpret_cast<const void*>(cosine)), math);
    // libm links against the C library, which exports malloc, so the lookup must stay within the
    // object's own symbols and not search its dependencies.
    EXPECT_EQ(GetProcAddress(math, "malloc"), nullptr) << "an export of a dependency is not the object's own";
    EXPECT_EQ(GetProcAddress(math, "no_such_export"), nullptr);

    WCHAR path[512];
    // The returned length excludes the terminating zero, so the string is built from exactly that
    // many characters.
    const DWORD length = GetModuleFileNameW(math, path, 512);
    ASSERT_GT(length, 0u);
    const std::u16string file(path, length);
    // The stored name is an absolute path, not the short name that was passed to LoadLibraryW.
    EXPECT_EQ(file.front(), u'/');
    EXPECT_NE(file.find(u"libm"), std::u16string::npos);

    EXPECT_EQ(FreeLibrary(math), TRUE);
    EXPECT_EQ(FreeLibrary(math), TRUE);
    EXPECT_EQ(FreeLibrary(math), FALSE) << "every reference was given back";
    // A missing file, an empty name and a null name all load nothing.
    EXPECT_EQ(LoadLibraryW(u"/no/such/library.so"), nullptr);
    EXPECT_EQ(LoadLibraryW(u""), nullptr);
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
}

// The table is registered in lower case and loaded in upper case, so only the module name's lookup
// ignores case.
TEST(ModuleLoader, BuiltInTablesByNameWithoutCase) {
    loader::RegisterBuiltInModule(u"test32.dll", {{"Answer", reinterpret_cast<FARPROC>(&Answer)}});
    const HMODULE module = LoadLibraryW(u"TEST32.DLL");
    ASSERT_NE(module, nullptr);
    const auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "Answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "answer"), nullptr) << "export names keep their case";
    WCHAR name[32];
    // The file name of a built-in module is its registered name as written: "test32.dll" is 10
    // characters.
    EXPECT_EQ(GetModuleFileNameW(module, name, 32), 10u);
    EXPECT_EQ(std::u16string(name), u"test32.dll");
    EXPECT_EQ(FreeLibrary(module), TRUE);
}

// A null module stands for the running executable.
TEST(ModuleLoader, FileNamesAreCutToTheBuffer) {
    WCHAR path[4096];
    const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
    ASSERT_GT(length, 0u);
    EXPECT_NE(std::u16string(path).find(u"platform_kernel_module_loader_test"), std::u16string::npos);
    EXPECT_NE(loader::ModuleFromAddress(reinterpret_cast<const void*>(&Answer)), nullptr);
    // A stack array lies in no loaded object, so no handle is found.
    EXPECT_EQ(loader::ModuleFromAddress(&path[0]), nullptr) << "the stack belongs to no object";
    WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
    // With 5 characters of room, 4 path characters and a zero are copied, and the result equals
    // the buffer size to show the path was cut.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 5), 5u) << "a cut path answers the buffer's size";
    EXPECT_EQ(small[4], u'\0');
    EXPECT_EQ(std::u16string(small), std::u16string(path, 4));
    // A buffer of size 0 receives nothing and gives 0.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 0), 0u);
    // A pointer that is not a handle from the loader gives no name and cannot be freed.
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&small[0]), path, 4096), 0u)
        << "not a loaded object";
    EXPECT_EQ(FreeLibrary(reinterpret_cast<HMODULE>(&small[0])), FALSE);
}

// A resource library: its exported string table serves LoadStringW while it is loaded.
TEST(ModuleLoader, ExportedStringTablesAreRegistered) {
    const HMODULE module = LoadLibraryW(VEXA_STRING_LIBRARY);
    ASSERT_NE(module, nullptr);
    WCHAR text[8];
    // Identifier 7 gives 2 characters, and the 8-character buffer holds them with their
    // terminating zero.
    EXPECT_EQ(LoadStringW(module, 7, text, 8), 2);
    EXPECT_EQ(std::u16string(text), u"Hi");
    EXPECT_EQ(LoadStringW(module, 9, text, 8), 2);
    // Loading the same file again gives the same handle and adds a second reference, so the
    // strings survive the first FreeLibrary.
    EXPECT_EQ(LoadLibraryW(VEXA_STRING_LIBRARY), module);
    EXPECT_EQ(FreeLibrary(module), TRUE);
    EXPECT_EQ(LoadStringW(module, 7, text, 8), 2) << "one reference still holds it";
    EXPECT_EQ(FreeLibrary(module), TRUE);
    EXPECT_EQ(LoadStringW(module, 7, text, 8), 0) << "the table goes with the object";
}

// Reads the file's bytes unchanged; a file that cannot be opened gives an empty string.
std::string FileBytes(const char16_t* path) {
    std::ifstream in(text::Utf16ToUtf8(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// memfd_create gives an anonymous in-memory file that can stand in for a library on disk; the
// result is -1 if it cannot be created or filled.
int MemoryFile(const std::string& bytes) {
    const int fd = memfd_create("test-library", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
    return fd;
}

// F_GETFD fails on a closed descriptor, which shows whether the loader closed it.
bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// The loader takes ownership of the descriptor: it keeps it open while the object is loaded and
// closes it on unload or when loading fails.
TEST(ModuleLoader, LoadsFromADescriptorItOwns) {
    // Bytes after the object (a signature trailer, say) do not disturb the load.
    const int fd = MemoryFile(FileBytes(VEXA_STRING_LIBRARY) + "trailer");
    ASSERT_GE(fd, 0);
    const HMODULE module = loader::LoadLibraryFromDescriptor(fd);
    ASSERT_NE(module, nullptr);
    WCHAR text[8];
    EXPECT_EQ(LoadStringW(module, 9, text, 8), 2);
    EXPECT_EQ(std::u16string(text), u"Ok");
    EXPECT_TRUE(IsOpen(fd)) << "kept while the object is loaded";
    EXPECT_EQ(FreeLibrary(module), TRUE);
    EXPECT_FALSE(IsOpen(fd)) << "closed when it unloads";
    EXPECT_EQ(LoadStringW(module, 9, text, 8), 0);

    const int junk = MemoryFile("not an object");
    ASSERT_GE(junk, 0);
    EXPECT_EQ(loader::LoadLibraryFromDescriptor(junk), nullptr);
    EXPECT_FALSE(IsOpen(junk)) << "closed when loading fails";
    // A negative descriptor fails without any load.
    EXPECT_EQ(loader::LoadLibraryFromDescriptor(-1), nullptr);
}

// A resource library is data only: no executable segment and no library it needs.
TEST(ModuleLoader, ResourceLibrariesHoldNoCode) {
    // Reads the 64-bit ELF header and program headers straight from the file, without loading the
    // object.
    const std::string bytes = FileBytes(VEXA_STRING_LIBRARY);
    ASSERT_GE(bytes.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    // The whole program header table must lie within the file before any entry is copied out of
    // it.
    ASSERT_LE(header.e_phoff + header.e_phnum * sizeof(Elf64_Phdr), bytes.size());
    bool dynamic = false;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof(Elf64_Phdr), sizeof segment);
        // No loadable segment may be executable.
        if (segment.p_type == PT_LOAD) {
            EXPECT_EQ(segment.p_flags & PF_X, 0u) << "segment " << i;
        }
        if (segment.p_type != PT_DYNAMIC) continue;
        dynamic = true;
        // Steps through the dynamic segment one Elf64_Dyn at a time and stops before an entry that
        // would run past p_filesz.
        for (size_t at = segment.p_offset; at + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, bytes.data() + at, sizeof entry);
            // DT_NEEDED would pull in other libraries, and DT_INIT or DT_INIT_ARRAY would run code
            // at load time.
            EXPECT_NE(entry.d_tag, DT_NEEDED);
            EXPECT_NE(entry.d_tag, DT_INIT);
            EXPECT_NE(entry.d_tag, DT_INIT_ARRAY);
        }
    }
    // The file must have a dynamic segment, so the entry checks above really ran.
    EXPECT_TRUE(dynamic);
}

}  // namespace
