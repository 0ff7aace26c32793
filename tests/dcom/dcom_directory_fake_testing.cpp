/*
 * Builds the directory fake from a directory server and a State object. State is both the server's
 * hooks and the owner of the entity set and log the server works on. The test's settings (offers,
 * per-method answers, an entity answer) and the recorded calls live in State under one mutex, so
 * server threads and the test thread may read and write them in any order. The entity set is used
 * without that lock. m_state is declared before m_server, so State exists before the server's
 * constructor takes references into it.
 */
#include "tests/dcom/dcom_directory_fake_testing.h"

#include <map>
#include <mutex>

#include "core/memory_stream.h"
#include "core/object_factory.h"

namespace dcom_directory_testing {

struct TDcomDirectoryFake::State final : TDCOMDirectoryHooks {
    TDirectoryEntitySet entities;
    TDirectoryLog log;

    mutable std::mutex lock;
    TOffers offers;                             // guarded by lock
    std::map<std::string, HRESULT> answers;     // guarded by lock
    std::optional<TEntityAnswer> entityAnswer;  // guarded by lock
    std::vector<TDirectoryCall> calls;          // guarded by lock

    // Records every call before answering it. A method with no answer set returns nullopt, which
    // leaves the server's own answer in place.
    std::optional<HRESULT> OnCall(const TDCOMDirectoryCall& call) override {
        std::lock_guard hold(lock);
        calls.push_back(call);
        const auto answer = answers.find(call.method);
        return answer == answers.end() ? std::nullopt : std::optional<HRESULT>(answer->second);
    }
    bool Offers(REFIID iid) override {
        std::lock_guard hold(lock);
        // Any IID other than the directory's or the archiver's reads the player flag.
        return iid == IID_IDCOMDirectory  ? offers.directory
               : iid == IID_IDCOMArchiver ? offers.archiver
                                          : offers.player;
    }
    std::optional<TEntityAnswer> EntityAnswer() override {
        std::lock_guard hold(lock);
        return entityAnswer;
    }
};

TDcomDirectoryFake::TDcomDirectoryFake()
    : m_state(std::make_unique<State>()), m_server(m_state->entities, m_state->log) {
    m_server.SetHooks(m_state.get());
    // Keeps the server from making callbacks of its own. Applications are reached only through
    // CallApplications.
    m_server.SetCallingBack(false);
}

TDcomDirectoryFake::~TDcomDirectoryFake() = default;

HRESULT TDcomDirectoryFake::Register(LPCWSTR host, REFCLSID clsid) {
    return m_server.Register(host, clsid);
}

void TDcomDirectoryFake::Revoke() {
    m_server.Revoke();
}

void TDcomDirectoryFake::SetOffers(TOffers offers) {
    std::lock_guard hold(m_state->lock);
    m_state->offers = offers;
}

void TDcomDirectoryFake::SetAnswer(const std::string& method, HRESULT hr) {
    std::lock_guard hold(m_state->lock);
    m_state->answers[method] = hr;
}

void TDcomDirectoryFake::SetEntityAnswer(std::optional<TEntityAnswer> answer) {
    std::lock_guard hold(m_state->lock);
    m_state->entityAnswer = std::move(answer);
}

void TDcomDirectoryFake::Put(const TEntity& entity) {
    // Replaces whatever the set holds under that GUID, whatever its class or stamps.
    (void)m_state->entities.Remove(entity.GetGuid(), nullptr);
    (void)m_state->entities.Push(entity, nullptr);
}

std::unique_ptr<TEntity> TDcomDirectoryFake::Find(const GUID& guid) const {
    return m_state->entities.Get(guid);
}

std::vector<TDirectoryCall> TDcomDirectoryFake::Calls() const {
    std::lock_guard hold(m_state->lock);
    return m_state->calls;
}

std::vector<TDirectoryCall> TDcomDirectoryFake::CallsOf(const std::string& method) const {
    std::vector<TDirectoryCall> found;
    // Filters the copy Calls took under the lock, so the lock is not held here and matching
    // entries can be moved out of that copy.
    for (TDirectoryCall& call : Calls())
        if (call.method == method) found.push_back(std::move(call));
    return found;
}

void TDcomDirectoryFake::ClearCalls() {
    std::lock_guard hold(m_state->lock);
    m_state->calls.clear();
}

std::vector<BYTE> FactoryImage(const TStreamable& object, uint32_t flags) {
    TMemoryStream bytes(512);
    TObjectFactory::WriteObject(object, bytes, flags);
    // Copies the stream's bytes out, so the image outlives the stream it was written to.
    return std::vector<BYTE>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

std::vector<BYTE> EntityImage(const TEntity& entity) {
    return FactoryImage(entity, 1);  // with timestamps
}

}  // namespace dcom_directory_testing
