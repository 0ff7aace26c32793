// Reads arbitrary bytes as a marshalled object (every class the factories can build) and as a marshalled
// entity. The object reader may only fail with TVexaException; the entity reader never throws. Whatever
// reads back must write, read and write again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/memory_stream.h"
#include "core/object_factory.h"
#include "core/vexa_exception.h"
#include "entities/entity_classes.h"

namespace {

std::unique_ptr<TMemoryStream> StreamOf(const uint8_t* bytes, size_t size) {
    auto stream = std::make_unique<TMemoryStream>(0);
    uint32_t written = 0;
    if (size) stream->Write(bytes, static_cast<uint32_t>(size), &written);
    return stream;
}

bool SameImage(TMemoryStream& a, TMemoryStream& b) {
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetData(), b.GetData(), a.GetSize()) == 0;
}

// One write of what was read is the object's canonical form: reading it back and writing again gives it.
void CheckRewriteIsStable(const TStreamable& object) {
    TMemoryStream first(512);
    TObjectFactory::WriteObject(object, first, 1);
    TMemoryStream copy(first.GetData(), first.GetSize());
    std::unique_ptr<TStreamable> again = TObjectFactory::ReadObject(copy);
    if (!again || copy.GetReadPosition() != copy.GetSize()) std::abort();
    TMemoryStream second(512);
    TObjectFactory::WriteObject(*again, second, 1);
    if (!SameImage(first, second)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterEntityClasses(), true);
    (void)registered;
    if (size > (1u << 20)) return 0;

    auto bytes = StreamOf(data, size);
    try {
        if (std::unique_ptr<TStreamable> object = TObjectFactory::ReadObject(*bytes)) CheckRewriteIsStable(*object);
    } catch (const TVexaException&) {
    }

    auto again = StreamOf(data, size);
    if (std::unique_ptr<TEntity> entity = TEntityFactory::ReadEntity(*again)) {
        CheckRewriteIsStable(*entity);
        std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(*entity);
        if (!clone) std::abort();
        CheckRewriteIsStable(*clone);
    }
    return 0;
}
