// Reads arbitrary bytes as a motion mask's stream form and as the array a COM caller hands over (bytes or
// VARIANTs of any type, references included). A refused read leaves the mask as it was; whatever reads
// back must write and read again to the same mask.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/memory_stream.h"
#include "core/typed_stream.h"
#include "core/vexa_exception.h"
#include "entities/video/motion_mask.h"
#include "fuzz/stream_images.h"

namespace {

std::vector<uint8_t> Written(TMotionMask& mask) {
    TMemoryStream bytes(64);
    TTypedStream stream(bytes);
    mask.Stream(stream, true, 0);
    return std::vector<uint8_t>(bytes.GetPayload(), bytes.GetPayload() + bytes.GetPayloadSize());
}

void ReadStream(const uint8_t* data, size_t size) {
    auto bytes = fuzz::StreamOf(data, size);
    TTypedStream stream(*bytes);
    TMotionMask mask;
    mask.SetGridSize(3, 2);
    const std::vector<uint8_t> before = Written(mask);
    try {
        mask.Stream(stream, false, 0);
    } catch (const TVexaException&) {
        if (Written(mask) != before) std::abort();
        return;
    }
    const std::vector<uint8_t> first = Written(mask);
    auto again = fuzz::StreamOf(first.data(), first.size());
    TTypedStream reader(*again);
    TMotionMask copy;
    copy.Stream(reader, false, 0);
    if (Written(copy) != first) std::abort();
}

// Elements: one selector byte per element, then four value bytes.
void ReadArray(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const bool bytes = data[0] & 1;
    const size_t count = (size - 1) / 5;
    struct ArrayDeleter {
        void operator()(SAFEARRAY* a) const { TMotionMask::DestroySafeArray(a); }
    };
    std::unique_ptr<SAFEARRAY, ArrayDeleter> array(
        SafeArrayCreateVector(bytes ? VT_UI1 : VT_VARIANT, data[0] >> 7, static_cast<ULONG>(count)));
    if (!array) return;
    static constexpr VARTYPE kTypes[] = {VT_EMPTY, VT_I2,   VT_I4,  VT_UI4,
                                         VT_INT,   VT_UINT, VT_UI1, VT_BYREF | VT_VARIANT};
    std::vector<VARIANT> referenced(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* element = data + 1 + 5 * i;
        LONG index = static_cast<LONG>(i) + (data[0] >> 7);
        if (bytes) {
            BYTE value = element[1];
            SafeArrayPutElement(array.get(), &index, &value);
            continue;
        }
        VARIANT v;
        VariantInit(&v);
        v.vt = kTypes[element[0] % 8];
        v.ulVal = element[1] | element[2] << 8 | static_cast<uint32_t>(element[3]) << 16 |
                  static_cast<uint32_t>(element[4]) << 24;
        if (v.vt == (VT_BYREF | VT_VARIANT)) {
            // A reference to another element's value, possibly a reference itself or this very variant.
            v.pvarVal = &referenced[element[1] % count];
        }
        referenced[i] = v;
        SafeArrayPutElement(array.get(), &index, &v);
    }
    TMotionMask mask;
    if (!mask.FromSafeArray(array.get())) return;
    if (mask.GetColumns() > TMotionMask::kMaxArrayDimension ||
        mask.GetRows() > TMotionMask::kMaxArrayDimension)
        std::abort();
    SAFEARRAY* out = nullptr;
    if (!mask.ToSafeArray(&out)) std::abort();
    TMotionMask back;
    if (!back.FromSafeArray(out) || Written(back) != Written(mask)) std::abort();
    TMotionMask::DestroySafeArray(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    ReadStream(data, size);
    ReadArray(data, size);
    return 0;
}
