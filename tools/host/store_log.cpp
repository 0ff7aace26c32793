/*
 * Keeps a snapshot of the local configuration store keyed by each GUID's text, and turns the
 * difference between successive snapshots into log lines. ListKeys reads the store key's sub-keys
 * and their write times inside one registry read transaction. Scan then loads through the
 * serializer only the entities whose write time moved, and compares their serialized images.
 * TStoreLog scans once on the constructing thread, then starts a thread that wakes every period,
 * asks the hive watch whether anything was written, and scans in that period and the next. m_lock
 * and m_wake guard only the ending flag.
 */
#include "tools/host/store_log.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/guid.h"
#include "core/memory_stream.h"
#include "entities/entity_classes.h"
#include "failover/config_mgr_settings.h"
#include "persistence/registry/registry_config_database.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/base/code_page.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_transaction.h"
#include "tools/host/host_log.h"

namespace host {

namespace {

// Passed to WriteEntity so the image carries timestamps as well as values, and a timestamp
// difference alone counts as a change.
constexpr uint32_t kWithTimestamps = 1;

std::string Entities(size_t count) {
    // For example, 0 gives "0 entities", 1 gives "1 entity" and 2 gives "2 entities".
    return std::to_string(count) + (count == 1 ? " entity" : " entities");
}

std::string GuidText(const GUID& guid) {
    TGuid text(guid);
    return text::Utf16ToUtf8(text.ToString());
}

struct TListed {
    GUID guid;
    int64_t written;
};

// The stored entities (the store key's sub-keys, by the rule the store lists them by) with their keys'
// write times, by the GUID's text, from one snapshot; false when the hive could not be read to the end. A
// store key that is not there holds nothing.
bool ListKeys(std::map<std::string, TListed>& listed) {
    // The whole listing runs in one read transaction, so it is a single snapshot. If the
    // transaction cannot begin, nothing is listed.
    if (registry::BeginReadTransaction() != ERROR_SUCCESS) return false;
    HKEY store = nullptr;
    // If the open fails, end keeps that error and the loop never runs. ERROR_FILE_NOT_FOUND is
    // then treated as an empty store.
    LONG end = RegOpenKeyExW(HKEY_LOCAL_MACHINE, TConfigMgrSettings::kStoreKey, 0, KEY_READ, &store);
    for (DWORD i = 0; end == ERROR_SUCCESS; ++i) {
        WCHAR name[256];
        DWORD length = 256;
        FILETIME written{};
        end = RegEnumKeyExW(store, i, name, &length, nullptr, nullptr, nullptr, &written);
        if (end == ERROR_MORE_DATA) {
            // A name that overflows the 256-character buffer cannot be a GUID key, so it is
            // skipped and the enumeration goes on with the next index.
            end = ERROR_SUCCESS;  // too long for a GUID
            continue;
        }
        TGuid guid;
        if (end != ERROR_SUCCESS || !TRegistryConfigDatabase::IsEntityKeyName(name, guid)) continue;
        // The FILETIME halves are joined into one 64-bit count, which is later compared only for
        // equality.
        listed[GuidText(*guid.GetGuid())] = {
            *guid.GetGuid(),
            static_cast<int64_t>((uint64_t{written.dwHighDateTime} << 32) | written.dwLowDateTime)};
    }
    if (store) RegCloseKey(store);
    const bool kept = registry::CommitTransaction() == ERROR_SUCCESS;
    // Success needs a committed transaction and an enumeration that either ran out of keys or
    // found no store key. Any other error means the listing stopped early.
    return kept && (end == ERROR_NO_MORE_ITEMS || end == ERROR_FILE_NOT_FOUND);
}

}  // namespace

TStoreDiff::TStoreDiff() {
    // The classes are registered before the serializer gets its database and is asked to create
    // entities by GUID.
    RegisterEntityClasses();
    const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
    m_serializer.SetDatabase(CreateConfigDatabase(&location));
}

bool TStoreDiff::Load(const GUID& guid, TSeen& seen) {
    // Returns false when the entity cannot be created or loaded. Otherwise the image is the entity
    // as WriteEntity serializes it, so two images can be compared byte by byte.
    std::unique_ptr<TEntity> entity = m_serializer.CreateEntityByGuid(guid);
    if (!entity || !m_serializer.Load(*entity)) return false;
    TMemoryStream image(512);
    TEntityFactory::WriteEntity(*entity, image, kWithTimestamps);
    const BYTE* bytes = image.GetData();
    seen.name = text::Utf16ToUtf8(static_cast<const WCHAR*>(entity->GetName()));
    seen.image.assign(bytes, bytes + image.GetSize());
    return true;
}

bool TStoreDiff::List(std::vector<std::string>& lines) {
    std::map<std::string, TListed> listed;
    if (!ListKeys(listed)) return false;
    for (const auto& [guid, key] : listed) {
        TSeen seen;
        // Entities that fail to load are left out. The map's order puts the lines in order of the
        // GUID text.
        if (Load(key.guid, seen)) lines.push_back(guid + " \"" + seen.name + "\"");
    }
    return true;
}

std::vector<std::string> TStoreDiff::Scan() {
    std::map<std::string, TListed> listed;
    // m_seen and m_bScanned are left untouched, so the next scan compares against the last good
    // state.
    if (!ListKeys(listed)) return {"local store: the entities cannot be listed"};
    std::vector<std::string> lines;
    size_t added = 0;
    size_t changed = 0;
    size_t removed = 0;
    auto detail = [&](const std::string& line) {
        if (lines.size() < kDetailLines) lines.push_back("local store: " + line);
    };
    std::map<std::string, TSeen> now;
    std::vector<std::string> gone;  // seen before, not readable now: told as removed after the others
    for (const auto& [guid, key] : listed) {
        // Extracting each listed GUID leaves in m_seen exactly the entities that are no longer
        // listed. The loop below these ones reports them as removed.
        auto before = m_seen.extract(guid);
        // The write time is unchanged, so the old node is moved over without loading the entity.
        if (before && before.mapped().written == key.written) {
            now.insert(std::move(before));
            continue;
        }
        TSeen seen;
        seen.written = key.written;
        if (!Load(key.guid, seen)) {
            // A listed entity that cannot be loaded is reported as removed if it was seen before,
            // and it is not kept. Once it loads again it comes back as added.
            if (before) gone.push_back(guid + " \"" + before.mapped().name + "\"");
            continue;
        }
        if (!before) {
            ++added;
            // The first scan counts additions but names none, because it reports only the total.
            if (m_bScanned) detail("added " + guid + " \"" + seen.name + "\"");
        } else if (before.mapped().image != seen.image) {
            ++changed;
            detail("changed " + guid + " \"" + seen.name + "\"");
        }
        now.emplace(guid, std::move(seen));
    }
    for (const auto& [guid, seen] : m_seen) gone.push_back(guid + " \"" + seen.name + "\"");
    // Removals are named after the added and changed lines, sorted by GUID text.
    std::sort(gone.begin(), gone.end());
    m_seen = std::move(now);
    // The first scan returns only the count, and every later call sees m_bScanned as true.
    if (!std::exchange(m_bScanned, true)) return {"local store: " + Entities(m_seen.size())};
    for (const std::string& entity : gone) {
        ++removed;
        detail("removed " + entity);
    }
    const size_t total = added + changed + removed;
    if (total == 0) return lines;
    // Example: 45 additions with kDetailLines at 40 leave 40 named lines, so this adds "... and 5
    // more" and then the totals.
    if (total > lines.size())
        lines.push_back("local store: ... and " + std::to_string(total - lines.size()) + " more");
    lines.push_back("local store: " + Entities(m_seen.size()) + " (" + std::to_string(added) + " added, " +
                    std::to_string(changed) + " changed, " + std::to_string(removed) + " removed)");
    return lines;
}

TStoreLog::TStoreLog(unsigned periodMs) {
    for (const std::string& line : m_diff.Scan()) LogLine(LogSource::kHost, line);
    // The thread starts only after the first scan, so m_diff is never used by two threads at once.
    m_thread = std::thread([this, periodMs] { Run(periodMs); });
}

TStoreLog::~TStoreLog() {
    {
        // The flag is set under the lock, so Run's predicate cannot miss it between checking it
        // and starting to wait.
        std::lock_guard<std::mutex> hold(m_lock);
        m_bEnding = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TStoreLog::Run(unsigned periodMs) {
    bool writtenBefore = false;
    std::unique_lock<std::mutex> hold(m_lock);
    // wait_for returns true only when the predicate holds, that is, on ending. A timeout or a
    // spurious wake with the flag false runs one period.
    while (!m_wake.wait_for(hold, std::chrono::milliseconds(periodMs), [this] { return m_bEnding; })) {
        // The lock is released during the scan, so the destructor can set the flag without waiting
        // for the scan to finish.
        hold.unlock();
        const bool written = m_watch.Written();
        // A write is told a moment before its commit can be read: the period after it scans again.
        if (written || writtenBefore)
            for (const std::string& line : m_diff.Scan()) LogLine(LogSource::kHost, line);
        // Example: a write seen in period 1 causes scans in periods 1 and 2. If another write is
        // seen in period 2, period 3 scans as well.
        writtenBefore = written;
        hold.lock();
    }
}

}  // namespace host
