// TApplicationConfig (class id 67): what an application hands over when it connects to a directory: its
// own application entity (or none) and a list of entities reduced to their identity. Empty for a plain
// connection or a connection test. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "core/class_ids.h"
#include "core/entity_list.h"
#include "core/streamable.h"
#include "entities/applications/application_entity.h"

class TApplicationConfig : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassApplicationConfig;
    // The groups an entity keeps in the list: Name, EntityType, bit 6 and the network settings.
    static constexpr uint32_t kIdentityFields = (1u << TFieldMask::kNameField) |
                                                (1u << TFieldMask::kEntityTypeField) | (1u << 6) |
                                                (1u << TFieldMask::kDeviceNetworkField);

    // Holds a copy of application (none for null); value 0; empty list.
    explicit TApplicationConfig(const TApplicationEntity* application = nullptr);
    TApplicationConfig(const TApplicationConfig& other);
    // other's application (a copy), value and list.
    TApplicationConfig& operator=(const TApplicationConfig& other);
    ~TApplicationConfig() override = default;

    // 1 or 0 (tag 6): whether an application is held; then that application's Stream and the list's, both
    // with flags 0. Reading 1 without an application held makes one with the null GUID first; reading 0
    // keeps a held one. Malformed input throws.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    // Replaces the held application by a copy of application (none for null).
    void SetApplication(const TApplicationEntity* application);
    const TApplicationEntity* GetApplication() const { return application.get(); }
    // The held application's GUID, or the null GUID.
    GUID GetApplicationGuid() const;
    // Appends a clone of entity with every group absent except kIdentityFields; nothing when it cannot be
    // cloned.
    void AddEntity(const TEntity& entity);
    const TEntityList& GetEntities() const { return entities; }

    // Copied with the record, never streamed.
    uint32_t GetValue() const { return value; }
    void SetValue(uint32_t v) { value = v; }

private:
    uint32_t value = 0;
    std::unique_ptr<TApplicationEntity> application;
    TEntityList entities;
};
