// The prepared statements of one SQLite handle, kept by their text for the next run of the same text, as
// a server keeps its plans: preparing a statement costs far more than running it. A session runs the same
// procedures and commands again and again.
//
// Contract:
// - Prepare(text, &tail) hands out a statement of text's first statement, with *tail set as
//   sqlite3_prepare16 sets it. A text is kept from its second run on, so a text run once (a statement
//   built for one use) never pushes out one that runs again and again; only a text that is one statement
//   (nothing but blanks and ";" after it) is kept. A kept one is handed out again while it stays kept.
// - At most the capacity is kept; the statement used least recently is finalized first.
// - A Lease gives its statement back when it ends: the statement is reset and its parameters cleared, so
//   no kept statement holds a snapshot of the database, a lock or a bound value. One that is not kept is
//   finalized then.
// - Clear finalizes every kept statement; the handle can then be closed. The owner calls it before it
//   closes the handle, with no lease alive.
// One thread at a time (the session's lock).
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ado::detail {

class StatementCache {
public:
    class Lease {
    public:
        Lease() = default;
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&& other) noexcept;

        sqlite3_stmt* get() const { return stmt_; }
        explicit operator bool() const { return stmt_ != nullptr; }

    private:
        friend class StatementCache;
        void Release();

        sqlite3_stmt* stmt_ = nullptr;
        bool* busy_ = nullptr;  // the kept entry's flag; null for a statement that is not kept
    };

    StatementCache(sqlite3* db, size_t capacity) : db_(db), capacity_(capacity), seen_(8 * capacity + 1, 0) {}
    ~StatementCache() { Clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // An SQLite result code; out holds the statement on SQLITE_OK (none for a text without a statement).
    int Prepare(const std::u16string& text, Lease* out, const void** tail);
    void Clear();

private:
    struct Entry {
        std::u16string text;
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };

    sqlite3* db_;
    size_t capacity_;
    std::list<Entry> entries_;  // the most recently used first
    std::unordered_map<std::u16string_view, std::list<Entry>::iterator> index_;
    // Hashes of texts run once, in a table of fixed size (a slot holds the last text that fell in it), so
    // that runs of one-off texts allocate nothing that stays.
    std::vector<size_t> seen_;
};

}  // namespace ado::detail
