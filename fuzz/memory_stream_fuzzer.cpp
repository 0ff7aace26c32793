// Takes arbitrary bytes as a received memory-stream image, then walks it as typed elements (each reader
// chosen by the tag that comes next) and as a result. A refused image must be the bare header; reads must
// stay within the bytes the header announces; every failure of the walk must be a TVexaException.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/memory_stream.h"
#include "core/result_base.h"
#include "core/result_factory.h"
#include "core/typed_stream.h"
#include "core/vexa_exception.h"
#include "fuzz/typed_element_reader.h"

using fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const auto n = static_cast<uint32_t>(size);
    TMemoryStream image(size ? data : nullptr, n);
    if (!image.IsValid()) {
        Check(image.GetSize() == TMemoryStream::kHeaderSize && image.GetTag() == 0);
        Check(image.GetRemaining() == 0);
        return 0;
    }
    Check(image.GetSize() >= TMemoryStream::kHeaderSize && image.GetSize() <= n);
    Check(std::memcmp(image.GetData(), data, image.GetSize()) == 0);

    TMemoryStream copy(image);
    Check(copy.GetSize() == image.GetSize() && std::memcmp(copy.GetData(), data, copy.GetSize()) == 0);
    uint8_t chunk[7];
    uint32_t read = 0, total = 0;
    while (copy.Read(chunk, sizeof chunk, &read)) total += read;
    Check(total == image.GetPayloadSize());

    TTypedStream typed(image);
    bool wide = false;
    try {
        while (image.GetRemaining() > 0) {
            const uint32_t before = image.GetReadPosition();
            fuzz::ReadElement(typed, image.GetData()[before], wide);
            Check(image.GetReadPosition() > before && image.GetReadPosition() <= image.GetSize());
            wide = !wide;
        }
    } catch (const TVexaException&) {
    }

    TMemoryStream again(data, n);
    try {
        TResultBase* result = TResultFactory::ReadResult(again);
        TResultFactory::ReleaseResult(result);
    } catch (const TVexaException&) {
    }
    return 0;
}
