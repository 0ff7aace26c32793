/*
 * Keeps the process-wide test state in one Seams object that is never destroyed and is guarded by
 * one mutex: the statement-fault countdown and its error, the statement log and its switch, and
 * weak references to tracked sessions. The detail functions feed and consume that state, while the
 * testing functions arm, read or clear it. Actions that reach every session first copy the live
 * ones out under the lock, then call each session with the lock released. TemporaryServerFolder
 * makes a unique folder and points the server root at it for its lifetime.
 */
#include "platform/ado/ado_test_seams.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/ado/connection_string.h"
#include "platform/ado/statement_seams.h"

namespace ado {
namespace {

struct Seams {
    std::mutex mutex;
    // Statements left until the armed fault fires; 0 means disarmed.
    unsigned faultCountdown = 0;
    Error fault;
    bool logging = false;
    std::vector<testing::LoggedStatement> log;
    // Weak, so tracking never keeps a session alive; each TrackSession prunes the expired entries,
    // so the list stays close to the live sessions.
    std::vector<std::weak_ptr<detail::Session>> sessions;
};

// Never destroyed: sessions of objects with static lifetime may still reach it while the process exits.
Seams& State() {
    // A function-local static is initialised once, even when first reached from several threads at
    // the same time.
    static Seams& seams = *new Seams;
    return seams;
}

// Formats one parameter for the log, for example Bytes {0x0A, 0xFF} gives "0x0AFF" and an empty
// byte string gives "0x".
std::u16string ParameterText(const Value& v) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    switch (v.kind) {
        case ValueKind::Empty:
        case ValueKind::Null:
            return u"NULL";
        case ValueKind::Text:
            return v.text;
        case ValueKind::Bytes: {
            std::u16string out = u"0x";
            for (uint8_t b : v.bytes) {
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
            return out;
        }
        // Integer kinds and Bool print `integer` in decimal, so I4 -7 gives "-7"; the digits and
        // sign are ASCII, so widening each char into a char16_t is exact.
        default: {
            const std::string digits = std::to_string(v.integer);
            return std::u16string(digits.begin(), digits.end());
        }
    }
}

}  // namespace

namespace detail {

bool ConsumeStatementFault(Error* fault) {
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Pre-decrement means n counts the calls: with n = 2 the first call brings it to 1 and returns
    // false, the second brings it to 0 and hands out the fault, and later calls see 0 and return
    // false.
    if (s.faultCountdown == 0 || --s.faultCountdown != 0) return false;
    *fault = s.fault;
    return true;
}

void LogStatement(std::u16string_view text, const std::vector<Value>& parameters) {
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Nothing is recorded unless a StatementLog is alive.
    if (!s.logging) return;
    testing::LoggedStatement entry{std::u16string(text), {}};
    for (const Value& v : parameters) entry.parameters.push_back(ParameterText(v));
    s.log.push_back(std::move(entry));
}

void TrackSession(const std::shared_ptr<Session>& session) {
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::erase_if(s.sessions, [](const std::weak_ptr<Session>& w) { return w.expired(); });
    s.sessions.push_back(session);
}

}  // namespace detail

namespace testing {

TemporaryServerFolder::TemporaryServerFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexa-sql-XXXXXX").string();
    // mkdtemp fills the XXXXXX in place; on failure path_ stays empty, so the destructor has
    // nothing to remove.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    SetServerRootOverride(path_);
}

TemporaryServerFolder::~TemporaryServerFolder() {
    SetServerRootOverride(std::string());
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void FailNthStatement(unsigned n, HRESULT number, const std::u16string& description) {
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Replaces any earlier arming, and n = 0 disarms it, because the consuming call returns false
    // at 0.
    s.faultCountdown = n;
    s.fault = Error{number, description, u"Microsoft OLE DB Provider for SQL Server"};
}

bool StatementFaultPending() {
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.faultCountdown != 0;
}

namespace {

// Outside the seams' lock: a session takes its own lock first and the seams' lock inside it.
std::vector<std::shared_ptr<detail::Session>> LiveSessions() {
    std::vector<std::shared_ptr<detail::Session>> live;
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& w : s.sessions)
        if (auto session = w.lock()) live.push_back(std::move(session));
    return live;
}

}  // namespace

void LoseConnections() {
    // The shared_ptr copies keep each session alive through its Lose call, even if its connection
    // closes meanwhile.
    for (const auto& session : LiveSessions()) session->Lose();
}

FullCatalogs::FullCatalogs() {
    for (const auto& session : LiveSessions()) session->LimitGrowth(true);
}

FullCatalogs::~FullCatalogs() {
    for (const auto& session : LiveSessions()) session->LimitGrowth(false);
}

StatementLog::StatementLog() {
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.logging = true;
    // Starts from an empty log, so a test sees only what it sent.
    s.log.clear();
}

StatementLog::~StatementLog() {
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.logging = false;
    s.log.clear();
}

std::vector<LoggedStatement> StatementLog::Take() {
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Hands back the entries and leaves the log empty in one locked step, so no statement is lost
    // between the two.
    return std::exchange(s.log, {});
}

std::vector<LoggedStatement> StatementLog::Calls(const std::u16string& text) {
    Seams& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<LoggedStatement> out;
    for (const LoggedStatement& entry : s.log)
        if (entry.text == text) out.push_back(entry);
    return out;
}

}  // namespace testing
}  // namespace ado
