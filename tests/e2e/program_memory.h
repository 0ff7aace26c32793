// The memory a program holds of its own, for the cases that bound it: one measure under every build, so a
// bound holds the program and never a sanitizer's memory.
//
// - Without a sanitizer: the program's resident set.
// - AddressSanitizer: its resident set, with the sanitizer's quarantine kept small (16 MiB) and freed memory
//   given back within 100 ms (what the sanitizer keeps of freed memory is its own, not the program's; its
//   shadow is an eighth of what the program touched).
// - ThreadSanitizer: what the sanitizer's own memory profile counts resident in the program's ranges (heap,
//   mappings, files and the rest). Its resident set would hold the shadow and metadata too, four times or
//   more each byte the program wrote however little of it the program still holds, and the traces.
//
// Contract:
// - TProgramMemory measures programs started while it lives: it gives them, through the environment, the
//   sanitizer options the measure needs (read at their start). The destructor puts the environment back
//   and removes the profiles.
// - Kib(pid): what such a program holds of its own now, in KiB (under ThreadSanitizer, as of the profile's
//   last line, written every 100 ms); 0 when it cannot be read.
// - OwnHeapBytes(), OwnResidentKib(): this process, which was started without those options: its heap as
//   its allocator counts it (the sanitizer's allocator under a sanitizer: allocated and not yet freed) in
//   every build; its resident set only where that is its own, in a build without a sanitizer.
// - One thread uses a TProgramMemory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

namespace e2e {

class TProgramMemory {
public:
    TProgramMemory();
    ~TProgramMemory();
    TProgramMemory(const TProgramMemory&) = delete;
    TProgramMemory& operator=(const TProgramMemory&) = delete;

    size_t Kib(pid_t pid) const;

private:
    const char* m_variable = nullptr;
    std::optional<std::string> m_before;  // the variable as it was; none when unset
    std::string m_profiles;               // the folder of the profiles, under ThreadSanitizer
};

size_t OwnHeapBytes();
std::optional<size_t> OwnResidentKib();

}  // namespace e2e
