// Reads arbitrary bytes as a marshalled object (every class the factories can build) and as a marshalled
// entity. The object reader may only fail with TVexaException; the entity reader never throws. Whatever
// reads back must write, read and write again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/object_factory.h"
#include "core/vexa_exception.h"
#include "entities/entity_classes.h"
#include "fuzz/stream_images.h"

using fuzz::CheckRewriteIsStable;
using fuzz::StreamOf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = (RegisterEntityClasses(), true);
    (void)registered;
    if (size > (1u << 20)) return 0;

    auto bytes = StreamOf(data, size);
    try {
        if (std::unique_ptr<TStreamable> object = TObjectFactory::ReadObject(*bytes))
            CheckRewriteIsStable(*object, 1);
    } catch (const TVexaException&) {
    }

    auto again = StreamOf(data, size);
    if (std::unique_ptr<TEntity> entity = TEntityFactory::ReadEntity(*again)) {
        CheckRewriteIsStable(*entity, 1);
        std::unique_ptr<TEntity> clone = TEntityFactory::CloneEntity(*entity);
        if (!clone) std::abort();
        CheckRewriteIsStable(*clone, 1);
    }
    return 0;
}
