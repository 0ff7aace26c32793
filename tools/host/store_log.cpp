#include "tools/host/store_log.h"

#include <chrono>

#include "core/entity.h"
#include "core/entity_factory.h"
#include "core/guid.h"
#include "core/guid_list.h"
#include "core/memory_stream.h"
#include "entities/entity_classes.h"
#include "failover/config_mgr_settings.h"
#include "persistence/store/config_database.h"
#include "persistence/store/config_location.h"
#include "platform/base/code_page.h"
#include "tools/host/host_log.h"

namespace host {

namespace {

constexpr uint32_t kWithTimestamps = 1;

std::string Entities(size_t count) {
    return std::to_string(count) + (count == 1 ? " entity" : " entities");
}

std::string GuidText(const GUID& guid) {
    TGuid text(guid);
    return text::Utf16ToUtf8(text.ToString());
}

}  // namespace

TStoreDiff::TStoreDiff() {
    RegisterEntityClasses();
    const TRegistryConfigLocation location(TConfigMgrSettings::kStoreKey, TRegistry::kLocalMachine, u"");
    m_serializer.SetDatabase(CreateConfigDatabase(&location));
}

bool TStoreDiff::Read(std::map<std::string, TSeen>& entities) {
    TGuidList guids;
    if (!m_serializer.EnumEntities(guids)) return false;
    for (const GUID& guid : guids) {
        std::unique_ptr<TEntity> entity = m_serializer.CreateEntityByGuid(guid);
        // Gone since the listing, or not readable now: the next scan sees it as it is then.
        if (!entity || !m_serializer.Load(*entity)) continue;
        TMemoryStream image(512);
        TEntityFactory::WriteEntity(*entity, image, kWithTimestamps);
        const BYTE* bytes = image.GetData();
        entities[GuidText(guid)] = {text::Utf16ToUtf8(static_cast<const WCHAR*>(entity->GetName())),
                                    std::vector<BYTE>(bytes, bytes + image.GetSize())};
    }
    return true;
}

bool TStoreDiff::List(std::vector<std::string>& lines) {
    std::map<std::string, TSeen> entities;
    if (!Read(entities)) return false;
    for (const auto& [guid, seen] : entities) lines.push_back(guid + " \"" + seen.name + "\"");
    return true;
}

std::vector<std::string> TStoreDiff::Scan() {
    std::map<std::string, TSeen> now;
    if (!Read(now)) return {"local store: the entities cannot be listed"};
    std::vector<std::string> lines;
    if (!m_bScanned) {
        m_bScanned = true;
        m_seen = std::move(now);
        lines.push_back("local store: " + Entities(m_seen.size()));
        return lines;
    }
    size_t added = 0;
    size_t changed = 0;
    size_t removed = 0;
    auto detail = [&](const std::string& line) {
        if (lines.size() < kDetailLines) lines.push_back("local store: " + line);
    };
    for (const auto& [guid, seen] : now) {
        const auto before = m_seen.find(guid);
        if (before == m_seen.end()) {
            ++added;
            detail("added " + guid + " \"" + seen.name + "\"");
        } else if (before->second.image != seen.image) {
            ++changed;
            detail("changed " + guid + " \"" + seen.name + "\"");
        }
    }
    for (const auto& [guid, seen] : m_seen) {
        if (now.count(guid)) continue;
        ++removed;
        detail("removed " + guid + " \"" + seen.name + "\"");
    }
    const size_t total = added + changed + removed;
    if (total == 0) return lines;
    if (total > lines.size())
        lines.push_back("local store: ... and " + std::to_string(total - lines.size()) + " more");
    lines.push_back("local store: " + Entities(now.size()) + " (" + std::to_string(added) + " added, " +
                    std::to_string(changed) + " changed, " + std::to_string(removed) + " removed)");
    m_seen = std::move(now);
    return lines;
}

TStoreLog::TStoreLog(unsigned periodMs) {
    for (const std::string& line : m_diff.Scan()) LogLine(LogSource::kHost, line);
    m_thread = std::thread([this, periodMs] { Run(periodMs); });
}

TStoreLog::~TStoreLog() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bEnding = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TStoreLog::Run(unsigned periodMs) {
    std::unique_lock<std::mutex> hold(m_lock);
    while (!m_wake.wait_for(hold, std::chrono::milliseconds(periodMs), [this] { return m_bEnding; })) {
        hold.unlock();
        for (const std::string& line : m_diff.Scan()) LogLine(LogSource::kHost, line);
        hold.lock();
    }
}

}  // namespace host
