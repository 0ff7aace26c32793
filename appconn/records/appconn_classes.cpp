/*
 * Registers this layer's streamable classes with the object factory. A table maps each class id to
 * a creator that builds a default object, and the registration runs once, after the entities
 * library's classes.
 */
#include "appconn/records/appconn_classes.h"

#include <memory>
#include <mutex>

#include "appconn/records/stream_command.h"
#include "core/object_factory.h"
#include "entities/entity_classes.h"

namespace {

template <class T>
std::unique_ptr<TStreamable> CreateObjectOf() {
    return std::make_unique<T>();
}

struct TClassRow {
    uint32_t classId;
    TObjectFactory::Creator object;
};

constexpr TClassRow kClasses[] = {
    {kClassStreamCommand, &CreateObjectOf<TStreamCommand>},
};

}  // namespace

void RegisterApplicationConnectionClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterEntityClasses();
        for (const TClassRow& row : kClasses) TObjectFactory::RegisterClass(row.classId, row.object);
    });
}
