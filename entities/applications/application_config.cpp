/*
 * Keeps its own copy of an application entity plus a collection of entities reduced to their
 * identity fields. SetApplication is the single place that copies an application, used by both
 * constructors and assignment; Stream writes a presence flag before the application so that
 * reading can rebuild it.
 */
#include "entities/applications/application_config.h"

#include "core/entity_factory.h"
#include "core/stream_field.h"

TApplicationConfig::TApplicationConfig(const TApplicationEntity* app) : TStreamable(kClassId) {
    SetApplication(app);
}

TApplicationConfig::TApplicationConfig(const TApplicationConfig& other)
    : TStreamable(other), value(other.value), entities(other.entities) {
    // application is still null here, so SetApplication always copies other's application when
    // there is one.
    SetApplication(other.application.get());
}

TApplicationConfig& TApplicationConfig::operator=(const TApplicationConfig& other) {
    if (&other == this) return *this;
    SetApplication(other.application.get());
    value = other.value;
    entities = other.entities;
    return *this;
}

bool TApplicationConfig::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    int32_t held = application ? 1 : 0;
    StreamField(stream, held, bWrite, 0);
    if (held == 1) {
        // When reading into a config without an application, an empty one with GUID_NULL is made
        // to receive the streamed data.
        if (!application) application = std::make_unique<TApplicationEntity>(GUID_NULL);
        application->Stream(stream, bWrite, 0);
    }
    entities.Stream(stream, bWrite, 0);
    return true;
}

void TApplicationConfig::SetApplication(const TApplicationEntity* app) {
    // Returning early on the same pointer keeps reset from destroying the object about to be
    // copied.
    if (app == application.get()) return;
    application.reset();
    if (!app) return;
    application = std::make_unique<TApplicationEntity>(app->GetGuid());
    application->CopyFrom(*app, false);
}

GUID TApplicationConfig::GetApplicationGuid() const {
    return application ? application->GetGuid() : GUID_NULL;
}

void TApplicationConfig::AddEntity(const TEntity& entity) {
    std::unique_ptr<TEntity> identity = TEntityFactory::CloneEntity(entity);
    if (!identity) return;
    // ClearFields is given every field except kIdentityFields, so the entity added keeps only
    // those.
    identity->ClearFields(TFieldMask(~kIdentityFields));
    entities.Add(*identity);
}
