// Reads arbitrary bytes as the byte form of the priority list, as IConfigurationMgr::UnstreamPriorityList
// takes it from the host. No exception may leave the reader; a list it accepts must stream out and read
// back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "entities/entity_classes.h"
#include "failover/priority_list_bytes.h"
#include "platform/com/task_memory.h"

namespace {

struct Image {
    BYTE* bytes = nullptr;
    DWORD size = 0;
    ~Image() { CoTaskMemFree(bytes); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterEntityClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const auto list = ReadPriorityListBytes(data, static_cast<DWORD>(size));
    if (!list) return 0;

    Image first;
    if (!WritePriorityListBytes(*list, &first.bytes, &first.size)) __builtin_trap();
    const auto again = ReadPriorityListBytes(first.bytes, first.size);
    if (!again) __builtin_trap();
    Image second;
    if (!WritePriorityListBytes(*again, &second.bytes, &second.size)) __builtin_trap();
    if (first.size != second.size || std::memcmp(first.bytes, second.bytes, first.size) != 0)
        __builtin_trap();
    return 0;
}
