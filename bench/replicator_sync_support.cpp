/*
 * Runs a helper program as a child process and collects its output, notes when the host is told of
 * a connection, copies entity subtrees out of a hive file and writes them back into a fresh
 * database, and reads the process's resident memory. The child's stdout and stderr share one pipe.
 * A reader thread splits that pipe into timestamped lines under m_lock and signals m_changed, and
 * WaitForLine waits on that same state. ReadEntityRows loads the whole keys and vals tables into
 * maps and then walks each GUID-named key breadth first. TRawRowWriter replays those rows, mapping
 * each row's list index to its new rowid.
 */
#include "bench/replicator_sync_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/base/code_page.h"

extern char** environ;

namespace sync_bench {

namespace {

// The port number follows this prefix; stoul stops at the first non-digit after it.
constexpr const char* kListening = "listening on 127.0.0.1:";

// An empty column gives an empty vector, since the range then holds zero bytes.
std::vector<uint8_t> Blob(sqlite3_stmt* statement, int column) {
    const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(statement, column));
    return std::vector<uint8_t>(bytes, bytes + sqlite3_column_bytes(statement, column));
}

// A null pointer passed to sqlite3_bind_blob would store SQL NULL and break the NOT NULL columns,
// so empty data goes in as a zero-length blob. SQLITE_STATIC means the vector must outlive the
// next step.
void BindBlob(sqlite3_stmt* statement, int at, const std::vector<uint8_t>& bytes) {
    if (bytes.empty())
        sqlite3_bind_zeroblob(statement, at, 0);
    else
        sqlite3_bind_blob64(statement, at, bytes.data(), bytes.size(), SQLITE_STATIC);
}

// A key's name as stored (UTF-16 code units) is a braced GUID text.
bool NamesAGuid(const std::vector<uint8_t>& name) {
    // A braced GUID is 38 UTF-16 units, so 76 bytes. Byte 0 must be '{' and byte 74 '}', each with
    // a zero high byte (little-endian).
    return name.size() == 38 * 2 && name[0] == '{' && name[1] == 0 && name[74] == '}' && name[75] == 0;
}

}  // namespace

TStandInProcess::TStandInProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int input[2];
    int output[2];
    // With O_CLOEXEC, only the copies made by adddup2 on fds 0, 1 and 2 survive into the child.
    if (pipe2(input, O_CLOEXEC) != 0) return;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so the reader gets end of file when the child exits.
    // Closing m_input is then the child's only source of end of input.
    close(input[0]);
    close(output[1]);
    if (spawned != 0) {
        m_pid = -1;
        close(input[1]);
        close(output[0]);
        return;
    }
    m_input = input[1];
    // The thread starts before the wait below, because WaitForLine only sees lines that Read has
    // stored.
    m_reader = std::thread([this, from = output[0]] { Read(from); });
    // A default time_point accepts any line. If nothing matches within 30 seconds, m_port stays 0.
    // When several lines match, the last one sets the port.
    if (const auto at = WaitForLine(kListening, Clock::time_point{}, std::chrono::seconds(30))) {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const auto& [when, line] : m_lines) {
            const size_t found = line.find(kListening);
            if (found != std::string::npos) m_port = std::stoul(line.substr(found + std::strlen(kListening)));
        }
    }
}

TStandInProcess::~TStandInProcess() {
    // Polls up to 100 times, 50 ms apart, so about 5 seconds, before SIGKILL and a blocking
    // waitpid. The reader is joined last, once the exited child's pipe yields end of file.
    if (m_input >= 0) close(m_input);  // the end of its input: it stops
    if (m_pid > 0) {
        int status = 0;
        for (int i = 0; i < 100 && waitpid(m_pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(m_pid, &status, WNOHANG) == 0) {
            kill(m_pid, SIGKILL);
            (void)waitpid(m_pid, &status, 0);
        }
    }
    if (m_reader.joinable()) m_reader.join();
}

void TStandInProcess::Read(int from) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got <= 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        // A trailing piece without '\n' stays in pending and is dropped at end of file. The notify
        // happens after the lock is released.
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_lines.emplace_back(Clock::now(), pending.substr(0, end));
            }
            m_changed.notify_all();
            pending.erase(0, end + 1);
        }
    }
    close(from);
}

std::optional<Clock::time_point> TStandInProcess::WaitForLine(const std::string& fragment,
                                                              Clock::time_point since,
                                                              std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> hold(m_lock);
    std::optional<Clock::time_point> found;
    (void)m_changed.wait_for(hold, within, [&] {
        for (const auto& [when, line] : m_lines) {
            if (when < since || line.find(fragment) == std::string::npos) continue;
            // Returns the earliest stored match at or after since, not the newest.
            found = when;
            return true;
        }
        return false;
    });
    return found;
}

HRESULT STDMETHODCALLTYPE TBenchHost::LogMessage(BSTR text) {
    // Each matching message overwrites the time, so the last report wins.
    if (text && text::Utf16ToUtf8(text).find("Connection established") != std::string::npos)
        connectedAt = Clock::now();
    return S_OK;
}

std::vector<TEntityRows> ReadEntityRows(const std::string& hiveFile) {
    sqlite3* db = nullptr;
    std::vector<TEntityRows> entities;
    // A file that fails to open yields an empty list. The handle is closed even then, because
    // sqlite3_open_v2 can allocate it on failure.
    if (sqlite3_open_v2(hiveFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return entities;
    }
    struct Key {
        int64_t parent;
        std::vector<uint8_t> name, fold;
    };
    std::map<int64_t, Key> keys;
    std::multimap<int64_t, int64_t> children;
    std::multimap<int64_t, TKeyRows::Value> values;
    sqlite3_stmt* statement = nullptr;
    // ORDER BY id, together with multimap keeping insertion order among equal keys, lists children
    // and values in id order.
    sqlite3_prepare_v2(db, "SELECT id, parent, name, fold FROM keys ORDER BY id", -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const int64_t id = sqlite3_column_int64(statement, 0);
        keys[id] = {sqlite3_column_int64(statement, 1), Blob(statement, 2), Blob(statement, 3)};
        children.emplace(keys[id].parent, id);
    }
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, "SELECT key, name, fold, type, data FROM vals ORDER BY id", -1, &statement,
                       nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        values.emplace(sqlite3_column_int64(statement, 0),
                       TKeyRows::Value{Blob(statement, 1), Blob(statement, 2),
                                       sqlite3_column_int64(statement, 3), Blob(statement, 4)});
    sqlite3_finalize(statement);
    sqlite3_close(db);

    for (const auto& [id, key] : keys) {
        // Any key whose name passes NamesAGuid starts an entity, wherever it sits in the tree.
        if (!NamesAGuid(key.name)) continue;
        TEntityRows rows;
        // Breadth first: every parent is listed before its children.
        std::vector<std::pair<int64_t, int>> queue{{id, -1}};
        for (size_t next = 0; next < queue.size(); ++next) {
            const auto [keyId, parent] = queue[next];
            // Ids come from the keys table itself, so the lookup finds an existing entry.
            const Key& found = keys[keyId];
            TKeyRows row{parent, found.name, found.fold, {}};
            for (auto [at, end] = values.equal_range(keyId); at != end; ++at)
                row.values.push_back(at->second);
            rows.push_back(std::move(row));
            for (auto [at, end] = children.equal_range(keyId); at != end; ++at)
                queue.emplace_back(at->second, static_cast<int>(next));
        }
        entities.push_back(std::move(rows));
    }
    return entities;
}

// Uses WAL with synchronous=NORMAL and a 10-second busy timeout. The single seeded row's rowid
// becomes m_root.
TRawRowWriter::TRawRowWriter(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                    nullptr);
    sqlite3_busy_timeout(m_db, 10000);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec(
        "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL, name BLOB NOT NULL,"
        " fold BLOB NOT NULL, written INTEGER NOT NULL DEFAULT 0);"
        "CREATE UNIQUE INDEX keys_by_name ON keys(parent, fold);"
        "CREATE TABLE vals(id INTEGER PRIMARY KEY, key INTEGER NOT NULL, name BLOB NOT NULL,"
        " fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
        "CREATE UNIQUE INDEX vals_by_name ON vals(key, fold);"
        "INSERT INTO keys(parent, name, fold) VALUES(0, x'53', x'53');");
    m_root = sqlite3_last_insert_rowid(m_db);
    sqlite3_prepare_v2(m_db, "INSERT INTO keys(parent, name, fold, written) VALUES(?, ?, ?, 0)", -1,
                       &m_addKey, nullptr);
    sqlite3_prepare_v2(m_db, "INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?)", -1,
                       &m_addValue, nullptr);
}

TRawRowWriter::~TRawRowWriter() {
    sqlite3_finalize(m_addKey);
    sqlite3_finalize(m_addValue);
    sqlite3_close(m_db);
}

bool TRawRowWriter::Exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool TRawRowWriter::Step(sqlite3_stmt* statement) {
    const int rc = sqlite3_step(statement);
    // The reset after every step lets the statement be rebound. Only SQLITE_DONE counts as
    // success.
    sqlite3_reset(statement);
    return rc == SQLITE_DONE;
}

bool TRawRowWriter::Write(const TEntityRows& entity) {
    // IMMEDIATE takes the write lock at the start rather than at the first insert.
    if (!Exec("BEGIN IMMEDIATE")) return false;
    bool ok = true;
    std::vector<int64_t> ids;
    ids.reserve(entity.size());
    for (const TKeyRows& key : entity) {
        // Parents come before children, so ids already holds the parent's rowid. A parent of -1
        // attaches to m_root.
        sqlite3_bind_int64(m_addKey, 1, key.parent < 0 ? m_root : ids[static_cast<size_t>(key.parent)]);
        BindBlob(m_addKey, 2, key.name);
        BindBlob(m_addKey, 3, key.fold);
        // Stepping before the && means every insert still runs after a failure. Any failure rolls
        // back the whole entity.
        ok = Step(m_addKey) && ok;
        ids.push_back(sqlite3_last_insert_rowid(m_db));
        for (const TKeyRows::Value& value : key.values) {
            sqlite3_bind_int64(m_addValue, 1, ids.back());
            BindBlob(m_addValue, 2, value.name);
            BindBlob(m_addValue, 3, value.fold);
            sqlite3_bind_int64(m_addValue, 4, value.type);
            BindBlob(m_addValue, 5, value.data);
            ok = Step(m_addValue) && ok;
        }
    }
    return Exec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

uint64_t ResidentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

}  // namespace sync_bench
