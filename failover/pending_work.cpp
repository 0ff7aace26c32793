#include "failover/pending_work.h"

#include "core/entity_factory.h"

void TPendingWork::RememberFetch(const GUID& guid, uint32_t entityType) {
    m_items[TGuid(guid)] = TItem{Kind::kFetch, entityType, nullptr};
}

bool TPendingWork::RememberSave(const TEntity& state) {
    std::shared_ptr<const TEntity> copy(TEntityFactory::CloneEntity(state));
    if (!copy) return false;
    m_items[TGuid(state.GetGuid())] = TItem{Kind::kSave, state.GetEntityType(), std::move(copy)};
    return true;
}

void TPendingWork::RememberRemoval(const GUID& guid) {
    m_items[TGuid(guid)] = TItem{Kind::kRemove, 0, nullptr};
}

void TPendingWork::Forget(const GUID& guid) {
    m_items.erase(TGuid(guid));
}

const TPendingWork::TItem* TPendingWork::Find(const GUID& guid) const {
    const auto found = m_items.find(TGuid(guid));
    return found == m_items.end() ? nullptr : &found->second;
}

std::vector<TGuid> TPendingWork::Guids() const {
    std::vector<TGuid> guids;
    guids.reserve(m_items.size());
    for (const auto& [guid, item] : m_items) guids.push_back(guid);
    return guids;
}
