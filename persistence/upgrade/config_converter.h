// The schema upgrade of a configuration store: a chain of converters, one per schema step that the stored
// version has not passed yet, oldest first. TEntityConfigSerializer::UpgradeStore builds a chain from the
// stored version, runs it on the store being loaded and deletes it before it returns.
#pragma once

#include <cstdint>
#include <memory>

#include "persistence/store/config_store.h"

class TConfigDatabase;

// Thresholds: the first version in which each step is done.
inline constexpr uint32_t kStoreVersion20096 = 0x00020096;
inline constexpr uint32_t kStoreVersion2009F = 0x0002009F;
inline constexpr uint32_t kStoreVersion200D6 = 0x000200D6;
inline constexpr uint32_t kStoreVersion2014F = kConfigSchemaVersion;

class TConfigConverter {
public:
    // storedVersion: the version read from the store; steps compare their sub-thresholds with it.
    explicit TConfigConverter(uint32_t storedVersion) : storedVersion(storedVersion) {}
    TConfigConverter(const TConfigConverter&) = delete;
    TConfigConverter& operator=(const TConfigConverter&) = delete;
    virtual ~TConfigConverter();

    // Runs Convert of this converter and of every one after it, in order, each also after an earlier one
    // failed; true only when every step returned true. provider may be null (steps that need it skip).
    virtual bool Run(TConfigStore* store, TConfigDatabase* provider);
    virtual TConfigConverter* Next() const { return next.get(); }
    // One step on the store; true when its values are now in the newer form.
    virtual bool Convert(TConfigStore* store, TConfigDatabase* provider) = 0;

    uint32_t GetStoredVersion() const { return storedVersion; }

private:
    friend void AppendConverter(TConfigConverter& head, std::unique_ptr<TConfigConverter> converter);
    friend void DeleteConverterChain(std::unique_ptr<TConfigConverter>& head);

    std::unique_ptr<TConfigConverter> next;
    uint32_t storedVersion;
};

// The chain of steps for a store of this version (each threshold the version lies below, oldest first);
// null when the version is current or newer.
std::unique_ptr<TConfigConverter> BuildConverterChain(uint32_t storedVersion);
// Links converter behind the last converter of the chain that starts at head.
void AppendConverter(TConfigConverter& head, std::unique_ptr<TConfigConverter> converter);
// Deletes every converter of the chain, the later ones first; head is null afterwards. Null does nothing.
void DeleteConverterChain(std::unique_ptr<TConfigConverter>& head);
