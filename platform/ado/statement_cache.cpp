/*
 * Hands out prepared SQLite statements by their UTF-16 text and keeps repeated single-statement
 * texts in an LRU list. index_ maps each kept text to its node in entries_. A free hit is moved to
 * the front and leased; a miss or a busy hit prepares afresh, and seen_ decides whether the new
 * statement is kept. A Lease holds the statement and, for a kept one, a pointer to its entry's
 * busy flag. While that flag is set, the entry is neither handed out again nor evicted.
 */
#include "platform/ado/statement_cache.h"

#include <sqlite3.h>

#include <functional>
#include <utility>

namespace ado::detail {
namespace {

// A null tail counts as blank. Prepare keeps a text only when this holds, that is, when nothing
// but whitespace and semicolons follows its first statement.
bool IsBlankTail(const void* tail) {
    for (auto p = static_cast<const char16_t*>(tail); p && *p; ++p)
        if (*p != u' ' && *p != u'\t' && *p != u'\r' && *p != u'\n' && *p != u';') return false;
    return true;
}

}  // namespace

StatementCache::Lease::~Lease() {
    Release();
}

StatementCache::Lease::Lease(Lease&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), busy_(std::exchange(other.busy_, nullptr)) {}

StatementCache::Lease& StatementCache::Lease::operator=(Lease&& other) noexcept {
    if (this != &other) {
        Release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        busy_ = std::exchange(other.busy_, nullptr);
    }
    return *this;
}

// Reset and clear come before the flag is freed, so the next Prepare gets a statement ready to
// bind and step.
void StatementCache::Lease::Release() {
    if (!stmt_) return;
    if (busy_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        *busy_ = false;
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    busy_ = nullptr;
}

int StatementCache::Prepare(const std::u16string& text, Lease* out, const void** tail) {
    *out = Lease();
    const auto found = index_.find(text);
    // A busy hit falls through to a fresh prepare, so two leases never share one statement.
    if (found != index_.end() && !found->second->busy) {
        entries_.splice(entries_.begin(), entries_, found->second);
        Entry& entry = entries_.front();
        entry.busy = true;
        out->stmt_ = entry.stmt;
        out->busy_ = &entry.busy;
        *tail = text.c_str() + text.size();
        return SQLITE_OK;
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare16_v3(db_, text.c_str(), static_cast<int>((text.size() + 1) * sizeof(char16_t)),
                             SQLITE_PREPARE_PERSISTENT, &stmt, tail);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return rc;
    }
    out->stmt_ = stmt;
    // A busy hit (found), a text with more statements, or a zero capacity leaves the statement
    // uncached: busy_ stays null, so the lease finalizes it.
    if (!stmt || found != index_.end() || !IsBlankTail(*tail) || capacity_ == 0) return SQLITE_OK;
    // A text is kept on its second run.
    const size_t hash = std::hash<std::u16string>{}(text);
    // Texts whose hashes land in one slot overwrite each other, so a text is kept only if no other
    // text hit its slot between its two runs.
    size_t& slot = seen_[hash % seen_.size()];
    if (slot != hash) {
        slot = hash;
        return SQLITE_OK;
    }

    // Make room: the least recently used statement that is not handed out goes.
    for (auto it = entries_.end(); entries_.size() >= capacity_ && it != entries_.begin();) {
        --it;
        if (it->busy) continue;
        index_.erase(it->text);
        sqlite3_finalize(it->stmt);
        it = entries_.erase(it);
    }
    // Every kept statement is leased, so this one stays uncached and its lease finalizes it.
    if (entries_.size() >= capacity_) return SQLITE_OK;
    entries_.push_front(Entry{text, stmt, true});
    // The key views the text inside the list node, which stays put until that node is erased;
    // eviction drops the key first.
    index_.emplace(entries_.front().text, entries_.begin());
    out->busy_ = &entries_.front().busy;
    return SQLITE_OK;
}

void StatementCache::Clear() {
    index_.clear();
    for (Entry& entry : entries_) sqlite3_finalize(entry.stmt);
    entries_.clear();
}

}  // namespace ado::detail
