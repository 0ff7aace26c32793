/*
 * A fake DCOM directory server for tests. A class factory registered under a CLSID makes objects
 * that implement IDCOMDirectory, IDCOMArchiver and IDCOMPlayer at once. All of these objects share
 * one State with the TDcomDirectoryFake. Each incoming call is recorded with its GUIDs, DWORD
 * values, copied blobs and thread id, and answers S_OK unless SetAnswer set another HRESULT for
 * that method name. Tests shape behaviour through offers, canned GetEntity answers and stored
 * entities. They then read back calls, entities, registered applications and object counts, and
 * CallApplications calls back into each registered application's unmarshaled interface.
 */
#include "appconn/dcom_directory_fake_testing.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "Os/posix/thread.h"
#include "appconn/callback_blob.h"
#include "core/com/marshaled_interface.h"
#include "core/entity_factory.h"
#include "core/guid.h"
#include "core/memory_stream.h"
#include "core/object_factory.h"
#include "entities/application_config.h"
#include "platform/base/win_error.h"
#include "platform/com/com_object.h"
#include "platform/com/ref.h"
#include "platform/com/task_memory.h"

namespace dcom_directory_testing {

namespace {

using Bytes = std::vector<BYTE>;

// These are the flags EntityImage passes to TObjectFactory::WriteObject.
constexpr uint32_t kWithTimestamps = 1;

// A null pointer yields an empty copy whatever the size. So a call with null data and a nonzero
// size records an empty blob, while its values list still shows the size that was given.
Bytes Copy(const BYTE* data, DWORD size) {
    return data ? Bytes(data, data + size) : Bytes();
}

}  // namespace

// The fake, its class factory and every object all hold this State through shared_ptr, so an
// object still held by a proxy after the fake is gone records safely. live and made are atomics
// and are read without the lock.
struct TDcomDirectoryFake::State {
    mutable std::mutex lock;
    TOffers offers;                                      // guarded by lock
    std::map<std::string, HRESULT> answers;              // guarded by lock
    std::optional<TEntityAnswer> entityAnswer;           // guarded by lock
    std::map<TGuid, std::shared_ptr<TEntity>> entities;  // guarded by lock
    std::vector<std::pair<TGuid, Bytes>> applications;   // guarded by lock
    std::vector<TDirectoryCall> calls;                   // guarded by lock
    std::atomic<int> live{0};
    std::atomic<int> made{0};

    // Records the call; what its method answers.
    HRESULT Take(std::string method, std::vector<GUID> guids, std::vector<DWORD> values,
                 std::vector<Bytes> blobs) {
        std::lock_guard hold(lock);
        // The answer is looked up before method is moved into the record; in the other order, the
        // lookup would search for a moved-from string.
        const auto answer = answers.find(method);
        calls.push_back({std::move(method), std::move(guids), std::move(values), std::move(blobs),
                         TThread_GetCurrentId()});
        // Methods with no answer set succeed with S_OK.
        return answer == answers.end() ? S_OK : answer->second;
    }

    void Store(const BYTE* data, DWORD size) {
        // The blob is decoded before the lock is taken, and an unreadable blob stores nothing. An
        // entity whose GUID is already stored replaces it, so the last push wins.
        TCallbackBlob blob(data, size);
        std::unique_ptr<TEntity> entity = blob.ReadEntity();
        if (!entity) return;
        std::lock_guard hold(lock);
        entities[entity->GetGuid()] = std::move(entity);
    }

    void RegisterApplication(const BYTE* data, DWORD size) {
        TCallbackBlob blob(data, size);
        TApplicationConfig config;
        // Only a config that reads and carries an application is kept. The bytes stored are the
        // application's interface field, which is what CallApplications later unmarshals.
        if (!blob.ReadStamped(config) || !config.GetApplication()) return;
        const TApplicationEntity& application = *config.GetApplication();
        std::lock_guard hold(lock);
        // An earlier entry with the same GUID is removed first, so registering again replaces that
        // entry and moves it to the end of the order.
        std::erase_if(applications, [&](const auto& known) { return known.first == application.GetGuid(); });
        applications.emplace_back(application.GetGuid(), application.GetInterface());
    }

    void UnregisterApplication(const GUID& guid) {
        std::lock_guard hold(lock);
        // A GUID that is not registered removes nothing.
        std::erase_if(applications, [&](const auto& known) { return known.first == TGuid(guid); });
    }

    // GetEntity's answer blob, in task memory.
    void AnswerEntity(const GUID& guid, HRESULT& hr, BYTE** answer, DWORD* size) {
        Bytes bytes;
        {
            std::lock_guard hold(lock);
            // A canned entityAnswer overrides the stored entities for every GUID.
            if (entityAnswer) {
                *size = entityAnswer->size;
                // The canned size is reported even when there are no bytes; then nothing is
                // allocated and *answer stays null.
                if (!entityAnswer->bytes) return;
                bytes = *entityAnswer->bytes;
            } else if (const auto found = entities.find(TGuid(guid)); found != entities.end()) {
                // A stored entity is sent in EntityImage form, and its size comes from that image.
                bytes = EntityImage(*found->second);
                *size = static_cast<DWORD>(bytes.size());
            } else {
                // A failure answer set through SetAnswer is kept instead of the not-found code.
                if (SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
                return;
            }
        }
        *answer = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
        // Allocation and copying happen after the lock is released. If the allocation fails,
        // *answer is left null while *size is already set. Memory from CoTaskMemAlloc is the
        // caller's to free with CoTaskMemFree.
        if (*answer && !bytes.empty()) std::memcpy(*answer, bytes.data(), bytes.size());
    }
};

namespace {

using State = TDcomDirectoryFake::State;

// A single COM object implementing all three directory interfaces. Each method records itself in
// State under its own name through Take. RegisterApplication, UnregisterApplication, PushNewEntity
// and PushEntity also change what State holds.
class TDirectoryObject final : public com::Object<IDCOMDirectory, IDCOMArchiver, IDCOMPlayer> {
public:
    explicit TDirectoryObject(std::shared_ptr<State> state) : m_state(std::move(state)) {
        // made counts every construction and live counts the objects not yet destroyed, which lets
        // tests check that proxies released the object.
        ++m_state->live;
        ++m_state->made;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // The offers are copied under the lock and checked outside it. A change made with
        // SetOffers affects later queries, but not interfaces already handed out.
        TOffers offers;
        {
            std::lock_guard hold(m_state->lock);
            offers = m_state->offers;
        }
        if ((iid == IID_IDCOMDirectory && !offers.directory) ||
            (iid == IID_IDCOMArchiver && !offers.archiver) || (iid == IID_IDCOMPlayer && !offers.player)) {
            *out = nullptr;
            // An interface that is switched off answers E_NOINTERFACE with a null out; every other
            // request goes to the base implementation.
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(iid, out);
    }

    HRESULT STDMETHODCALLTYPE RegisterApplication(const BYTE* config, DWORD size) override {
        const HRESULT hr = m_state->Take("RegisterApplication", {}, {size}, {Copy(config, size)});
        // The application is stored only when the answer succeeds, so a test that sets a failure
        // leaves it unknown to Applications.
        if (SUCCEEDED(hr)) m_state->RegisterApplication(config, size);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE UnregisterApplication(GUID application) override {
        const HRESULT hr = m_state->Take("UnregisterApplication", {application}, {}, {});
        // Unlike registration, removal happens whatever answer was set.
        m_state->UnregisterApplication(application);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Login(GUID application, const BYTE* login, DWORD size) override {
        return m_state->Take("Login", {application}, {size}, {Copy(login, size)});
    }
    HRESULT STDMETHODCALLTYPE Method108(GUID application) override {
        return m_state->Take("Method108", {application}, {}, {});
    }
    HRESULT STDMETHODCALLTYPE Method105(GUID application, const BYTE* entities, DWORD size) override {
        return m_state->Take("Method105", {application}, {size}, {Copy(entities, size)});
    }
    HRESULT STDMETHODCALLTYPE Method106(GUID application, const BYTE* argument, DWORD size) override {
        return m_state->Take("Method106", {application}, {size}, {Copy(argument, size)});
    }
    HRESULT STDMETHODCALLTYPE TestConnection(GUID application, const BYTE* probe, DWORD size) override {
        return m_state->Take("TestConnection", {application}, {size}, {Copy(probe, size)});
    }
    HRESULT STDMETHODCALLTYPE Method10A(GUID application, const BYTE* argument, DWORD size) override {
        return m_state->Take("Method10A", {application}, {size}, {Copy(argument, size)});
    }
    HRESULT STDMETHODCALLTYPE Method109(const BYTE* event, DWORD size) override {
        return m_state->Take("Method109", {}, {size}, {Copy(event, size)});
    }
    HRESULT STDMETHODCALLTYPE SendCommand(GUID application, const BYTE* command, DWORD size) override {
        return m_state->Take("SendCommand", {application}, {size}, {Copy(command, size)});
    }
    HRESULT STDMETHODCALLTYPE UpdateApplication(GUID application, const BYTE* entity, DWORD size) override {
        return m_state->Take("UpdateApplication", {application}, {size}, {Copy(entity, size)});
    }
    HRESULT STDMETHODCALLTYPE GetEntity(GUID entity, BYTE** answer, DWORD* size) override {
        // The call is recorded before the pointer checks, so even a call with null outputs appears
        // in Calls.
        HRESULT hr = m_state->Take("GetEntity", {entity}, {}, {});
        if (!answer || !size) return E_POINTER;
        *answer = nullptr;
        *size = 0;
        // hr carries the recorded answer into AnswerEntity, which may replace a success with
        // not-found.
        m_state->AnswerEntity(entity, hr, answer, size);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE PushNewEntity(GUID application, const BYTE* entity, DWORD size) override {
        const HRESULT hr = m_state->Take("PushNewEntity", {application}, {size}, {Copy(entity, size)});
        // The entity is stored only on success, replacing any entity with the same GUID.
        if (SUCCEEDED(hr)) m_state->Store(entity, size);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Method110(GUID first, GUID second) override {
        return m_state->Take("Method110", {first, second}, {}, {});
    }
    HRESULT STDMETHODCALLTYPE Method111(GUID first, GUID second, GUID third) override {
        return m_state->Take("Method111", {first, second, third}, {}, {});
    }
    HRESULT STDMETHODCALLTYPE Method112(GUID first, GUID second, GUID third) override {
        return m_state->Take("Method112", {first, second, third}, {}, {});
    }
    HRESULT STDMETHODCALLTYPE PushEntity(GUID application, const BYTE* entity, DWORD size) override {
        const HRESULT hr = m_state->Take("PushEntity", {application}, {size}, {Copy(entity, size)});
        if (SUCCEEDED(hr)) m_state->Store(entity, size);
        return hr;
    }

    HRESULT STDMETHODCALLTYPE NotifyGuid(GUID guid) override {
        return m_state->Take("NotifyGuid", {guid}, {}, {});
    }
    HRESULT STDMETHODCALLTYPE QueryEvent(GUID guid, const BYTE* query, DWORD size) override {
        return m_state->Take("QueryEvent", {guid}, {size}, {Copy(query, size)});
    }
    HRESULT STDMETHODCALLTYPE QueryMotion(GUID guid, const BYTE* query, DWORD size) override {
        return m_state->Take("QueryMotion", {guid}, {size}, {Copy(query, size)});
    }
    HRESULT STDMETHODCALLTYPE QuerySequence(GUID guid, const BYTE* query, DWORD size) override {
        return m_state->Take("QuerySequence", {guid}, {size}, {Copy(query, size)});
    }
    HRESULT STDMETHODCALLTYPE OpenSequence(GUID guid, DWORD value, const BYTE* sequence, DWORD sequenceSize,
                                           DWORD flag, const BYTE* connection,
                                           DWORD connectionSize) override {
        // Values are recorded in parameter order (value, sequenceSize, flag, connectionSize), and
        // blobs in the order sequence, connection.
        return m_state->Take("OpenSequence", {guid}, {value, sequenceSize, flag, connectionSize},
                             {Copy(sequence, sequenceSize), Copy(connection, connectionSize)});
    }
    HRESULT STDMETHODCALLTYPE StreamCommand(GUID first, GUID second, const BYTE* command,
                                            DWORD size) override {
        return m_state->Take("StreamCommand", {first, second}, {size}, {Copy(command, size)});
    }
    HRESULT STDMETHODCALLTYPE ExportSequence(GUID guid, DWORD value, const BYTE* sequence, DWORD sequenceSize,
                                             DWORD first, DWORD second, const BYTE* connection,
                                             DWORD connectionSize) override {
        return m_state->Take("ExportSequence", {guid}, {value, sequenceSize, first, second, connectionSize},
                             {Copy(sequence, sequenceSize), Copy(connection, connectionSize)});
    }
    HRESULT STDMETHODCALLTYPE QueryMotion2(GUID guid, const BYTE* query, DWORD size) override {
        return m_state->Take("QueryMotion2", {guid}, {size}, {Copy(query, size)});
    }

    HRESULT STDMETHODCALLTYPE QueryEventResult(GUID first, GUID second, const BYTE* events, DWORD size,
                                               DWORD value) override {
        // size comes before value in the values list; tests read the values back in this order.
        return m_state->Take("QueryEventResult", {first, second}, {size, value}, {Copy(events, size)});
    }
    HRESULT STDMETHODCALLTYPE QuerySequenceResult(GUID first, GUID second, const BYTE* sequences, DWORD size,
                                                  DWORD value) override {
        return m_state->Take("QuerySequenceResult", {first, second}, {size, value}, {Copy(sequences, size)});
    }
    HRESULT STDMETHODCALLTYPE OpenSequenceResult(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                 DWORD outcomeSize, const BYTE* connection,
                                                 DWORD connectionSize) override {
        return m_state->Take("OpenSequenceResult", {first, second}, {value, outcomeSize, connectionSize},
                             {Copy(outcome, outcomeSize), Copy(connection, connectionSize)});
    }
    HRESULT STDMETHODCALLTYPE SequenceCompleted(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                DWORD size) override {
        return m_state->Take("SequenceCompleted", {first, second}, {value, size}, {Copy(outcome, size)});
    }
    HRESULT STDMETHODCALLTYPE ExportSequenceResult(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                   DWORD outcomeSize, const BYTE* connection,
                                                   DWORD connectionSize) override {
        return m_state->Take("ExportSequenceResult", {first, second}, {value, outcomeSize, connectionSize},
                             {Copy(outcome, outcomeSize), Copy(connection, connectionSize)});
    }
    HRESULT STDMETHODCALLTYPE ExportSequenceCompleted(GUID first, GUID second, DWORD value,
                                                      const BYTE* outcome, DWORD size) override {
        return m_state->Take("ExportSequenceCompleted", {first, second}, {value, size},
                             {Copy(outcome, size)});
    }

private:
    // The destructor is private, so the object cannot be made on the stack or deleted directly;
    // live drops when it is destroyed.
    ~TDirectoryObject() override { --m_state->live; }

    const std::shared_ptr<State> m_state;
};

// The class factory that Register installs. Every CreateInstance makes a fresh object over the
// fake's State.
class TDirectoryClass final : public com::Object<IClassFactory> {
public:
    explicit TDirectoryClass(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is refused with CLASS_E_NOAGGREGATION.
        if (outer) return CLASS_E_NOAGGREGATION;
        // nothrow new lets a failed allocation answer E_OUTOFMEMORY instead of throwing across
        // COM.
        const com::Ref<TDirectoryObject> object(new (std::nothrow) TDirectoryObject(m_state));
        if (!object) return E_OUTOFMEMORY;
        // When the query fails, for example for an interface switched off, the object has still
        // been made and counted in ObjectsMade, but no pointer goes out.
        return object->QueryInterface(iid, out);
    }
    // Server locks are not tracked; the answer is always S_OK.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    const std::shared_ptr<State> m_state;
};

}  // namespace

TDcomDirectoryFake::TDcomDirectoryFake() : m_state(std::make_shared<State>()) {}

TDcomDirectoryFake::~TDcomDirectoryFake() {
    // Revoking stops new objects from being made. Objects already handed out keep the State alive
    // through their own shared_ptr.
    Revoke();
}

HRESULT TDcomDirectoryFake::Register(LPCWSTR host, REFCLSID clsid) {
    // Each Register makes a new class object over the same State, so objects from every
    // registration record into the same calls.
    const com::Ref<TDirectoryClass> classObject(new TDirectoryClass(m_state));
    return m_registration.Register(host, clsid, static_cast<IClassFactory*>(classObject.get()));
}

void TDcomDirectoryFake::Revoke() {
    m_registration.Revoke();
}

void TDcomDirectoryFake::SetOffers(TOffers offers) {
    std::lock_guard hold(m_state->lock);
    // The new offers take effect at the next QueryInterface on any object, existing ones included.
    m_state->offers = offers;
}

void TDcomDirectoryFake::SetAnswer(const std::string& method, HRESULT hr) {
    std::lock_guard hold(m_state->lock);
    // The key is the method name exactly as Take records it, for example "GetEntity". A later
    // answer for the same name replaces the earlier one.
    m_state->answers[method] = hr;
}

void TDcomDirectoryFake::SetEntityAnswer(std::optional<TEntityAnswer> answer) {
    std::lock_guard hold(m_state->lock);
    // Passing nullopt makes GetEntity answer from the stored entities again.
    m_state->entityAnswer = std::move(answer);
}

void TDcomDirectoryFake::Put(const TEntity& entity) {
    // The entity is cloned before the lock is taken, so the fake keeps its own copy; it replaces
    // any entity with the same GUID.
    std::shared_ptr<TEntity> copy = TEntityFactory::CloneEntity(entity);
    std::lock_guard hold(m_state->lock);
    m_state->entities[entity.GetGuid()] = std::move(copy);
}

std::unique_ptr<TEntity> TDcomDirectoryFake::Find(const GUID& guid) const {
    std::lock_guard hold(m_state->lock);
    const auto found = m_state->entities.find(TGuid(guid));
    // Answers a clone, so the caller cannot change what is stored; a GUID that is not stored gives
    // null.
    return found == m_state->entities.end() ? nullptr : TEntityFactory::CloneEntity(*found->second);
}

std::vector<TDirectoryCall> TDcomDirectoryFake::Calls() const {
    std::lock_guard hold(m_state->lock);
    // Returns a snapshot copy, so calls arriving later do not change a vector already returned.
    return m_state->calls;
}

std::vector<TDirectoryCall> TDcomDirectoryFake::CallsOf(const std::string& method) const {
    std::vector<TDirectoryCall> found;
    // Filtering works on a temporary snapshot, which makes moving its entries out harmless.
    for (TDirectoryCall& call : Calls())
        if (call.method == method) found.push_back(std::move(call));
    return found;
}

void TDcomDirectoryFake::ClearCalls() {
    std::lock_guard hold(m_state->lock);
    m_state->calls.clear();
}

int TDcomDirectoryFake::LiveObjects() const {
    // Read without the lock; the value can change as soon as it is read.
    return m_state->live.load();
}
int TDcomDirectoryFake::ObjectsMade() const {
    return m_state->made.load();
}

std::vector<GUID> TDcomDirectoryFake::Applications() const {
    std::lock_guard hold(m_state->lock);
    std::vector<GUID> guids;
    // GUIDs come back in registration order, with an application that registered again placed
    // last.
    for (const auto& [guid, bytes] : m_state->applications) guids.push_back(*guid.GetGuid());
    return guids;
}

std::vector<HRESULT> TDcomDirectoryFake::CallApplications(const std::function<HRESULT(IUnknown&)>& call) {
    std::vector<Bytes> objects;
    {
        // The marshaled bytes are copied under the lock, and unmarshaling and calling happen
        // outside it. A callback that calls into the fake therefore does not block on the mutex it
        // would otherwise already hold.
        std::lock_guard hold(m_state->lock);
        for (const auto& [guid, bytes] : m_state->applications) objects.push_back(bytes);
    }
    std::vector<HRESULT> answers;
    for (const Bytes& bytes : objects) {
        com::Ref<IUnknown> object;
        const HRESULT hr =
            TMarshaledInterface::Unmarshal(bytes.data(), static_cast<DWORD>(bytes.size()), object.Put());
        // One HRESULT is returned per application, in order: the call's answer, or the unmarshal
        // HRESULT when no object came back.
        answers.push_back(object ? call(*object) : hr);
    }
    return answers;
}

std::vector<BYTE> FactoryImage(const TStreamable& object, uint32_t flags) {
    TMemoryStream bytes(512);
    // Writes the object through TObjectFactory with the given flags; tests compare these bytes
    // with recorded blobs.
    TObjectFactory::WriteObject(object, bytes, flags);
    return Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

std::vector<BYTE> EntityImage(const TEntity& entity) {
    // This is the form AnswerEntity sends back for a stored entity.
    return FactoryImage(entity, kWithTimestamps);
}

}  // namespace dcom_directory_testing
