// Memory-stream images for the fuzz targets of the object readers: a stream over the input, image
// comparison, and the check that an object read back has one canonical written form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/memory_stream.h"
#include "core/object_factory.h"

namespace fuzz {

inline std::unique_ptr<TMemoryStream> StreamOf(const uint8_t* bytes, size_t size) {
    auto stream = std::make_unique<TMemoryStream>(0);
    uint32_t written = 0;
    if (size) stream->Write(bytes, static_cast<uint32_t>(size), &written);
    return stream;
}

inline bool SameImage(TMemoryStream& a, TMemoryStream& b) {
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetData(), b.GetData(), a.GetSize()) == 0;
}

// One write of what was read is the object's canonical form: reading it back and writing again gives it.
inline void CheckRewriteIsStable(const TStreamable& object, uint32_t flags) {
    TMemoryStream first(512);
    TObjectFactory::WriteObject(object, first, flags);
    TMemoryStream copy(first.GetData(), first.GetSize());
    std::unique_ptr<TStreamable> again = TObjectFactory::ReadObject(copy);
    if (!again || copy.GetReadPosition() != copy.GetSize()) std::abort();
    TMemoryStream second(512);
    TObjectFactory::WriteObject(*again, second, flags);
    if (!SameImage(first, second)) std::abort();
}

}  // namespace fuzz
