#include "tools/directory/dcom_directory_object.h"

#include <chrono>
#include <cstring>
#include <new>
#include <shared_mutex>

#include "Os/posix/thread.h"
#include "appconn/dcom/dcom_callback_interfaces.h"
#include "appconn/records/callback_blob.h"
#include "core/com/marshaled_interface.h"
#include "core/entity_factory.h"
#include "core/guid.h"
#include "core/memory_stream.h"
#include "core/object_factory.h"
#include "entities/applications/application_config.h"
#include "platform/base/code_page.h"
#include "platform/base/win_error.h"
#include "platform/com/apartment.h"
#include "platform/com/com_object.h"
#include "platform/com/ref.h"
#include "platform/com/task_memory.h"
#include "platform/user/message.h"

namespace {

using Bytes = std::vector<BYTE>;

// Flags for TObjectFactory::WriteObject; entity images carry timestamps, while the GUID list of a
// removal is written with 0.
constexpr uint32_t kWithTimestamps = 1;
// What every call answers once the server is down, dropped since the object was made, or ended.
constexpr HRESULT kUnavailable = HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
// Answer for a blob argument that does not read; Serve also notes it in the log line.
constexpr HRESULT kUnreadable = VexaHr(0x8004000C);

// A null pointer gives an empty copy whatever size says, so the logged call never reads through
// null.
Bytes Copy(const BYTE* data, DWORD size) {
    return data ? Bytes(data, data + size) : Bytes();
}

// Writes the object in factory form into a memory stream that starts at 1024 bytes, and copies out
// the bytes actually written.
Bytes FactoryImage(const TStreamable& object, uint32_t flags) {
    TMemoryStream image(1024);
    TObjectFactory::WriteObject(object, image, flags);
    return Bytes(image.GetData(), image.GetData() + image.GetSize());
}

std::string Text(const GUID& guid) {
    return TDirectoryLog::Text(guid);
}

// "0x" plus eight hex digits plus the terminator is 11 characters, so 16 bytes always fit.
std::string HrText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

enum class Callback { kUpdateEntitiesConfig, kAddEntity, kRemoveEntity };

const char* Name(Callback callback) {
    switch (callback) {
        case Callback::kUpdateEntitiesConfig:
            return "UpdateEntitiesConfig";
        case Callback::kAddEntity:
            return "AddEntity";
        case Callback::kRemoveEntity:
            return "RemoveEntity";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}

}  // namespace

// Everything the server, its class object, its directory objects and its callback thread share;
// each holds a shared_ptr to it.
struct TDCOMDirectoryServer::State {
    State(TDirectoryEntitySet& set, TDirectoryLog& lines) : entities(set), log(lines) {}

    // One registered application: its GUID, the marshal data of its callback object, and the
    // directory object it registered through, which is compared against a job's origin.
    struct Application {
        GUID guid;
        Bytes callbackObject;  // marshal data
        const void* object;    // the directory object it registered through
    };
    // A callback waiting to be made: the method, the blob it passes, and whom it reaches (one
    // application, or everyone except those registered through origin).
    struct Job {
        Callback callback;
        Bytes image;
        const void* origin;                // its applications are spared
        std::optional<TGuid> application;  // only this one
    };

    TDirectoryEntitySet& entities;
    TDirectoryLog& log;
    // Not owned; read on each call, so the hooks must stay alive while objects may still be
    // called.
    std::atomic<TDCOMDirectoryHooks*> hooks{nullptr};
    std::atomic<bool> down{false};
    // Starts on: callbacks are made unless a test switches them off.
    std::atomic<bool> callingBack{true};
    // Incremented in each object's constructor and decremented in its destructor.
    std::atomic<int> live{0};
    // Only grows; it also numbers the objects' log names, so the first object is "dcom object 1".
    std::atomic<int> made{0};
    std::atomic<unsigned> generation{0};  // objects made before the last Drop answer as unavailable

    // Held shared while an object serves a call, exclusively to end the service: the entity set and the
    // log are the server's owner's.
    std::shared_mutex serving;
    // Set only by the destructor under the exclusive lock; once set, Serve touches neither the log
    // nor the entity set.
    bool ended = false;  // guarded by serving

    mutable std::mutex lock;
    std::u16string host;                    // guarded by lock
    std::vector<Application> applications;  // guarded by lock
    std::deque<Job> jobs;                   // guarded by lock
    bool stopping = false;                  // guarded by lock
    std::condition_variable jobsChanged;

    // A registration through an object that a Drop has made unavailable meanwhile is not kept.
    void Register(const GUID& application, Bytes callbackObject, const void* object,
                  unsigned objectGeneration) {
        {
            std::lock_guard hold(lock);
            // Serve checked the generation before the work, but a Drop may have run since;
            // checking again under the lock Drop holds makes sure no registration survives a Drop.
            if (objectGeneration != generation.load()) return;
            // A second registration of the same GUID replaces the first, and the new entry goes to
            // the end of the order.
            std::erase_if(applications, [&](const Application& known) { return known.guid == application; });
            applications.push_back({application, std::move(callbackObject), object});
        }
        // Queued after the application is in the list, because Run chooses targets when it pops
        // the job; the snapshot image is built outside the lock.
        Queue({Callback::kAddEntity, FactoryImage(entities.Snapshot(true), kWithTimestamps), nullptr,
               TGuid(application)});
    }

    void Unregister(const GUID& application) {
        std::lock_guard hold(lock);
        std::erase_if(applications, [&](const Application& known) { return known.guid == application; });
    }

    void Queue(Job job) {
        // While callbacks are off or the server is down, jobs are discarded, not held for later.
        if (!callingBack.load() || down.load()) return;
        std::lock_guard hold(lock);
        // After the destructor has set stopping, nothing more is queued, so the cleared queue
        // stays empty.
        if (stopping) return;
        jobs.push_back(std::move(job));
        jobsChanged.notify_one();
    }

    // The callback thread: one job at a time, in order.
    void Run() {
        // S_FALSE also counts as success here, so CoUninitialize still balances the call at the
        // end.
        const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        for (;;) {
            Job job;
            std::vector<Application> targets;
            {
                std::unique_lock hold(lock);
                jobsChanged.wait(hold, [&] { return stopping || !jobs.empty(); });
                // Stopping wins over jobs still queued; the destructor has cleared them anyway.
                if (stopping) break;
                job = std::move(jobs.front());
                jobs.pop_front();
                for (const Application& application : applications) {
                    const bool wanted = job.application ? TGuid(application.guid) == *job.application
                                                        : application.object != job.origin || !job.origin;
                    if (wanted) targets.push_back(application);
                }
            }
            // Checked again at delivery time, so a SetDown or SetCallingBack(false) after queuing
            // still drops the job.
            if (!callingBack.load() || down.load()) continue;
            // Targets were copied under the lock, so callbacks run with it released and may call
            // back into the server.
            for (const Application& application : targets) CallBack(application, job);
        }
        if (SUCCEEDED(initialised)) CoUninitialize();
    }

    // hr holds the last step reached: the unmarshal result, then the QueryInterface result, then
    // the callback's own answer; the log line tells which it is.
    void CallBack(const Application& application, const Job& job) {
        com::Ref<IUnknown> object;
        HRESULT hr = TMarshaledInterface::Unmarshal(application.callbackObject.data(),
                                                    static_cast<DWORD>(application.callbackObject.size()),
                                                    object.Put());
        com::Ref<IDCOMConfigCallback> config;
        if (object) hr = object.Query(config);
        if (config) {
            const DWORD size = static_cast<DWORD>(job.image.size());
            switch (job.callback) {
                case Callback::kUpdateEntitiesConfig:
                    hr = config->UpdateEntitiesConfig(job.image.data(), size);
                    break;
                case Callback::kAddEntity:
                    hr = config->AddEntity(job.image.data(), size);
                    break;
                case Callback::kRemoveEntity:
                    hr = config->RemoveEntity(job.image.data(), size);
                    break;
            }
        }
        log.Line("dcom " + Text(application.guid) + ": " + Name(job.callback) +
                 (config ? " answered " : " not reached: ") + HrText(hr));
    }
};

namespace {

using State = TDCOMDirectoryServer::State;

// The registration's configuration; its application entity's GUID and callback bytes.
std::optional<std::pair<GUID, Bytes>> ReadRegistration(const BYTE* data, DWORD size) {
    // The registration blob holds a stamped TApplicationConfig.
    TCallbackBlob blob(data, size);
    TApplicationConfig config;
    // A configuration without an application entity counts as unreadable, just like one that fails
    // to read.
    if (!blob.ReadStamped(config) || !config.GetApplication()) return std::nullopt;
    const TApplicationEntity& application = *config.GetApplication();
    // The entity's Interface bytes are the marshal data of the application's callback object.
    return std::make_pair(application.GetGuid(), Bytes(application.GetInterface()));
}

class TDirectoryObject final : public com::Object<IDCOMDirectory, IDCOMArchiver, IDCOMPlayer> {
public:
    // The members are initialised in declaration order, so m_state is set before m_name and
    // m_generation read from it.
    explicit TDirectoryObject(std::shared_ptr<State> state)
        : m_state(std::move(state)),
          m_name("dcom object " + std::to_string(++m_state->made)),
          m_generation(m_state->generation.load()) {
        ++m_state->live;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // A hook may hide any of the three directory interfaces; every other iid goes to the base
        // class. CreateInstance goes through here, so a hidden interface also fails activation.
        TDCOMDirectoryHooks* hooks = m_state->hooks.load();
        if (hooks && (iid == IID_IDCOMDirectory || iid == IID_IDCOMArchiver || iid == IID_IDCOMPlayer) &&
            !hooks->Offers(iid)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(iid, out);
    }

    HRESULT STDMETHODCALLTYPE RegisterApplication(const BYTE* config, DWORD size) override {
        // The lambda reads config itself; the Copy only feeds the hook and the log.
        return Serve({"RegisterApplication", {}, {size}, {Copy(config, size)}},
                     [&](bool change, std::string& detail) {
                         const auto registration = ReadRegistration(config, size);
                         // detail stays empty here, so Serve logs "unreadable arguments".
                         if (!registration) return kUnreadable;
                         detail = Text(registration->first);
                         // Skipped when a hook's failure answers the call; the arguments are still
                         // read and logged.
                         if (change)
                             m_state->Register(registration->first, registration->second, this, m_generation);
                         return S_OK;
                     });
    }
    HRESULT STDMETHODCALLTYPE UnregisterApplication(GUID application) override {
        return Serve({"UnregisterApplication", {application}, {}, {}}, [&](bool change, std::string& detail) {
            detail = Text(application);
            if (change) m_state->Unregister(application);
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE Login(GUID application, const BYTE* login, DWORD size) override {
        return Logged({"Login", {application}, {size}, {Copy(login, size)}});
    }
    HRESULT STDMETHODCALLTYPE Method108(GUID application) override {
        return Logged({"Method108", {application}, {}, {}});
    }
    HRESULT STDMETHODCALLTYPE Method105(GUID application, const BYTE* entities, DWORD size) override {
        return Logged({"Method105", {application}, {size}, {Copy(entities, size)}});
    }
    HRESULT STDMETHODCALLTYPE Method106(GUID application, const BYTE* argument, DWORD size) override {
        return Logged({"Method106", {application}, {size}, {Copy(argument, size)}});
    }
    HRESULT STDMETHODCALLTYPE TestConnection(GUID application, const BYTE* probe, DWORD size) override {
        return Logged({"TestConnection", {application}, {size}, {Copy(probe, size)}});
    }
    HRESULT STDMETHODCALLTYPE Method10A(GUID application, const BYTE* argument, DWORD size) override {
        return Logged({"Method10A", {application}, {size}, {Copy(argument, size)}});
    }
    HRESULT STDMETHODCALLTYPE Method109(const BYTE* event, DWORD size) override {
        return Logged({"Method109", {}, {size}, {Copy(event, size)}});
    }
    HRESULT STDMETHODCALLTYPE SendCommand(GUID application, const BYTE* command, DWORD size) override {
        return Logged({"SendCommand", {application}, {size}, {Copy(command, size)}});
    }
    HRESULT STDMETHODCALLTYPE UpdateApplication(GUID application, const BYTE* entity, DWORD size) override {
        return Logged({"UpdateApplication", {application}, {size}, {Copy(entity, size)}});
    }
    HRESULT STDMETHODCALLTYPE GetEntity(GUID entity, BYTE** answer, DWORD* size) override {
        // The outputs are zeroed before Serve, so an unavailable or failing call leaves no blob
        // and a size of 0.
        if (!answer || !size) return E_POINTER;
        *answer = nullptr;
        *size = 0;
        // Answering changes nothing, so a failure set by a hook still gets the blob.
        return Serve({"GetEntity", {entity}, {}, {}}, [&](bool, std::string& detail) {
            Bytes bytes;
            TDCOMDirectoryHooks* hooks = m_state->hooks.load();
            // A hook answer wins over the stored entity. Its size is answered as given, even when
            // it differs from the bytes or there are no bytes at all.
            if (const auto replaced = hooks ? hooks->EntityAnswer() : std::nullopt) {
                detail = Text(entity) + ": answered as the test set";
                *size = replaced->size;
                // No bytes means S_OK with *answer still null.
                if (!replaced->bytes) return S_OK;
                bytes = *replaced->bytes;
            } else if (const std::unique_ptr<TEntity> stored = m_state->entities.Get(entity)) {
                detail = Text(entity) + ": answered";
                bytes = FactoryImage(*stored, kWithTimestamps);
                *size = static_cast<DWORD>(bytes.size());
            } else {
                detail = Text(entity) + ": not stored";
                return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            }
            *answer = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
            if (!*answer) return E_OUTOFMEMORY;
            if (!bytes.empty()) std::memcpy(*answer, bytes.data(), bytes.size());
            return S_OK;
        });
    }
    HRESULT STDMETHODCALLTYPE PushNewEntity(GUID application, const BYTE* entity, DWORD size) override {
        // Push reads the blob itself; the copy goes to the hook and the log.
        return Push({"PushNewEntity", {application}, {size}, {Copy(entity, size)}}, entity, size);
    }
    HRESULT STDMETHODCALLTYPE Method110(GUID first, GUID second) override {
        return Logged({"Method110", {first, second}, {}, {}});
    }
    HRESULT STDMETHODCALLTYPE Method111(GUID first, GUID second, GUID third) override {
        return Logged({"Method111", {first, second, third}, {}, {}});
    }
    HRESULT STDMETHODCALLTYPE Method112(GUID first, GUID second, GUID third) override {
        return Logged({"Method112", {first, second, third}, {}, {}});
    }
    HRESULT STDMETHODCALLTYPE PushEntity(GUID application, const BYTE* entity, DWORD size) override {
        return Push({"PushEntity", {application}, {size}, {Copy(entity, size)}}, entity, size);
    }

    HRESULT STDMETHODCALLTYPE NotifyGuid(GUID guid) override {
        return Logged({"NotifyGuid", {guid}, {}, {}});
    }
    HRESULT STDMETHODCALLTYPE QueryEvent(GUID guid, const BYTE* query, DWORD size) override {
        return Logged({"QueryEvent", {guid}, {size}, {Copy(query, size)}});
    }
    HRESULT STDMETHODCALLTYPE QueryMotion(GUID guid, const BYTE* query, DWORD size) override {
        return Logged({"QueryMotion", {guid}, {size}, {Copy(query, size)}});
    }
    HRESULT STDMETHODCALLTYPE QuerySequence(GUID guid, const BYTE* query, DWORD size) override {
        return Logged({"QuerySequence", {guid}, {size}, {Copy(query, size)}});
    }
    HRESULT STDMETHODCALLTYPE OpenSequence(GUID guid, DWORD value, const BYTE* sequence, DWORD sequenceSize,
                                           DWORD flag, const BYTE* connection,
                                           DWORD connectionSize) override {
        return Logged({"OpenSequence",
                       {guid},
                       {value, sequenceSize, flag, connectionSize},
                       {Copy(sequence, sequenceSize), Copy(connection, connectionSize)}});
    }
    HRESULT STDMETHODCALLTYPE StreamCommand(GUID first, GUID second, const BYTE* command,
                                            DWORD size) override {
        return Logged({"StreamCommand", {first, second}, {size}, {Copy(command, size)}});
    }
    HRESULT STDMETHODCALLTYPE ExportSequence(GUID guid, DWORD value, const BYTE* sequence, DWORD sequenceSize,
                                             DWORD first, DWORD second, const BYTE* connection,
                                             DWORD connectionSize) override {
        return Logged({"ExportSequence",
                       {guid},
                       {value, sequenceSize, first, second, connectionSize},
                       {Copy(sequence, sequenceSize), Copy(connection, connectionSize)}});
    }
    HRESULT STDMETHODCALLTYPE QueryMotion2(GUID guid, const BYTE* query, DWORD size) override {
        return Logged({"QueryMotion2", {guid}, {size}, {Copy(query, size)}});
    }

    HRESULT STDMETHODCALLTYPE QueryEventResult(GUID first, GUID second, const BYTE* events, DWORD size,
                                               DWORD value) override {
        return Logged({"QueryEventResult", {first, second}, {size, value}, {Copy(events, size)}});
    }
    HRESULT STDMETHODCALLTYPE QuerySequenceResult(GUID first, GUID second, const BYTE* sequences, DWORD size,
                                                  DWORD value) override {
        return Logged({"QuerySequenceResult", {first, second}, {size, value}, {Copy(sequences, size)}});
    }
    HRESULT STDMETHODCALLTYPE OpenSequenceResult(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                 DWORD outcomeSize, const BYTE* connection,
                                                 DWORD connectionSize) override {
        return Logged({"OpenSequenceResult",
                       {first, second},
                       {value, outcomeSize, connectionSize},
                       {Copy(outcome, outcomeSize), Copy(connection, connectionSize)}});
    }
    HRESULT STDMETHODCALLTYPE SequenceCompleted(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                DWORD size) override {
        return Logged({"SequenceCompleted", {first, second}, {value, size}, {Copy(outcome, size)}});
    }
    HRESULT STDMETHODCALLTYPE ExportSequenceResult(GUID first, GUID second, DWORD value, const BYTE* outcome,
                                                   DWORD outcomeSize, const BYTE* connection,
                                                   DWORD connectionSize) override {
        return Logged({"ExportSequenceResult",
                       {first, second},
                       {value, outcomeSize, connectionSize},
                       {Copy(outcome, outcomeSize), Copy(connection, connectionSize)}});
    }
    HRESULT STDMETHODCALLTYPE ExportSequenceCompleted(GUID first, GUID second, DWORD value,
                                                      const BYTE* outcome, DWORD size) override {
        return Logged({"ExportSequenceCompleted", {first, second}, {value, size}, {Copy(outcome, size)}});
    }

private:
    // Private: the object is destroyed only through its COM reference count.
    ~TDirectoryObject() override { --m_state->live; }

    // Serves one call: work(change, detail) answers the method's HRESULT and may set the log line's detail;
    // change is false when a hook's failure keeps the call from changing anything.
    template <class Work>
    HRESULT Serve(TDCOMDirectoryCall call, Work work) {
        // Held shared for the whole call, work and log line included, so the destructor's
        // exclusive lock waits until calls in flight are finished.
        std::shared_lock gate(m_state->serving);
        if (m_state->ended || m_state->down.load() || m_generation != m_state->generation.load()) {
            // After the server has ended the log may no longer exist, so nothing is written.
            if (!m_state->ended) m_state->log.Line(m_name + ": " + call.method + " answered as unavailable");
            return kUnavailable;
        }
        call.thread = TThread_GetCurrentId();
        TDCOMDirectoryHooks* hooks = m_state->hooks.load();
        const std::optional<HRESULT> set = hooks ? hooks->OnCall(call) : std::nullopt;
        // Plain copies of the hook's answer: GCC 12 misreads the optional as uninitialised in release builds.
        const bool hooked = set.has_value();
        const HRESULT hookAnswer = set.value_or(S_OK);
        std::string detail;
        // change is false only when a hook answered with a failure; the work then still reads and
        // logs its arguments but changes nothing.
        const HRESULT own = work(!hooked || SUCCEEDED(hookAnswer), detail);
        // Push and RegisterApplication set detail only once the blob has read, so an empty detail
        // here gives "unreadable arguments".
        if (own == kUnreadable) detail += detail.empty() ? "unreadable arguments" : " (unreadable)";
        m_state->log.Line(m_name + ": " + call.method + (detail.empty() ? "" : " " + detail));
        if (!hooked) return own;
        // Hook and method answers combine like this: hook S_FALSE and method S_OK gives S_FALSE;
        // hook S_OK and method kUnreadable gives kUnreadable; hook E_FAIL gives E_FAIL whatever
        // the method answered.
        return FAILED(hookAnswer) || SUCCEEDED(own) ? hookAnswer : own;
    }

    HRESULT Logged(TDCOMDirectoryCall call) {
        return Serve(std::move(call), [](bool, std::string&) { return S_OK; });
    }

    HRESULT Push(TDCOMDirectoryCall call, const BYTE* data, DWORD size) {
        return Serve(std::move(call), [&](bool change, std::string& detail) {
            TCallbackBlob blob(data, size);
            const std::unique_ptr<TEntity> entity = blob.ReadEntity();
            if (!entity) return kUnreadable;
            detail = Text(entity->GetGuid()) + " " +
                     text::Utf16ToUtf8(static_cast<const WCHAR*>(entity->GetName()));
            if (!change) return S_OK;
            // The object passes itself as origin, so Run's notification of this change spares the
            // applications registered through this object.
            switch (m_state->entities.Push(*entity, this)) {
                case TDirectoryEntitySet::Change::kAdded:
                    detail += ": added";
                    break;
                case TDirectoryEntitySet::Change::kChanged:
                    detail += ": changed";
                    break;
                case TDirectoryEntitySet::Change::kNone:
                    detail += ": unchanged";
                    break;
            }
            return S_OK;
        });
    }

    const std::shared_ptr<State> m_state;
    const std::string m_name;
    const unsigned m_generation;
};

// Makes one TDirectoryObject per activation, each sharing the server's State.
class TDirectoryClass final : public com::Object<IClassFactory> {
public:
    explicit TDirectoryClass(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Aggregation is refused.
        if (outer) return CLASS_E_NOAGGREGATION;
        const com::Ref<TDirectoryObject> object(new (std::nothrow) TDirectoryObject(m_state));
        if (!object) return E_OUTOFMEMORY;
        // If QueryInterface fails, for example for an interface a hook hides, the caller gets no
        // object and the error.
        return object->QueryInterface(iid, out);
    }
    // A no-op: the server's lifetime does not follow lock counts.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    const std::shared_ptr<State> m_state;
};

}  // namespace

TDCOMDirectoryServer::TDCOMDirectoryServer(TDirectoryEntitySet& entities, TDirectoryLog& log)
    : m_entities(entities), m_state(std::make_shared<State>(entities, log)) {
    // The thread holds its own shared_ptr, so State stays alive for Run even if the server's copy
    // goes first.
    m_callbackThread = std::thread([state = m_state] { state->Run(); });
    // From here on, every change of the entity set queues a callback job through the three On...
    // methods below.
    m_entities.AddSink(this);
}

TDCOMDirectoryServer::~TDCOMDirectoryServer() {
    // Detaching first stops new notifications; Revoke then stops new activations.
    m_entities.RemoveSink(this);
    Revoke();
    {
        std::lock_guard hold(m_state->lock);
        m_state->stopping = true;
        // Jobs still queued are dropped, not delivered.
        m_state->jobs.clear();
        m_state->jobsChanged.notify_one();
    }
    // A callback under way may wait for this thread's apartment.
    std::atomic<bool> joined{false};
    // The join runs on another thread while this one dispatches messages, because a callback in
    // progress may need this apartment to answer and would otherwise never finish.
    std::thread joiner([&] {
        m_callbackThread.join();
        joined = true;
    });
    while (!joined.load()) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    joiner.join();
    // Waits for calls in progress to finish; after ended is set, every object answers kUnavailable
    // without touching the log or the entity set.
    std::unique_lock gate(m_state->serving);
    m_state->ended = true;
}

HRESULT TDCOMDirectoryServer::Register(LPCWSTR host, REFCLSID clsid) {
    // The class object is handed over as IClassFactory; its State pointer keeps State alive for
    // later activations.
    const com::Ref<TDirectoryClass> classObject(new TDirectoryClass(m_state));
    const HRESULT hr = m_registration.Register(host, clsid, static_cast<IClassFactory*>(classObject.get()));
    if (SUCCEEDED(hr)) {
        std::lock_guard hold(m_state->lock);
        // Saved only on success; SetDown uses it to mark the host down.
        m_state->host = host ? host : u"";
    }
    m_state->log.Line("dcom directory on \"" + text::Utf16ToUtf8(host ? host : u"") + "\"" +
                      (SUCCEEDED(hr) ? "" : ": not registered, " + HrText(hr)));
    return hr;
}

void TDCOMDirectoryServer::Revoke() {
    m_registration.Revoke();
}

void TDCOMDirectoryServer::SetDown(bool down) {
    std::u16string host;
    {
        std::lock_guard hold(m_state->lock);
        // The host is copied under the lock and SetHostDown is called after it is released.
        host = m_state->host;
    }
    // The flag is set before the host changes state, so calls and queued callbacks see down no
    // later than activations do.
    m_state->down = down;
    com::SetHostDown(host.c_str(), down);
    m_state->log.Line(down ? "dcom directory down" : "dcom directory up");
}

size_t TDCOMDirectoryServer::Drop() {
    {
        std::lock_guard hold(m_state->lock);
        // Objects made before this see a generation that no longer matches, and Serve answers
        // kUnavailable for them; registrations end in the same locked step.
        ++m_state->generation;
        m_state->applications.clear();
    }
    // Read after the registrations are cleared; it counts objects still alive, whatever their
    // generation.
    const int live = m_state->live.load();
    m_state->log.Line("dcom directory dropped " + std::to_string(live) + " objects");
    return static_cast<size_t>(live);
}

bool TDCOMDirectoryServer::IsDown() const {
    return m_state->down.load();
}

void TDCOMDirectoryServer::SetCallingBack(bool on) {
    m_state->callingBack = on;
}

void TDCOMDirectoryServer::SetHooks(TDCOMDirectoryHooks* hooks) {
    m_state->hooks = hooks;
}

int TDCOMDirectoryServer::LiveObjects() const {
    return m_state->live.load();
}

int TDCOMDirectoryServer::ObjectsMade() const {
    return m_state->made.load();
}

std::vector<GUID> TDCOMDirectoryServer::Applications() const {
    std::lock_guard hold(m_state->lock);
    std::vector<GUID> guids;
    for (const State::Application& application : m_state->applications) guids.push_back(application.guid);
    return guids;
}

std::vector<HRESULT> TDCOMDirectoryServer::CallApplications(const std::function<HRESULT(IUnknown&)>& call) {
    std::vector<Bytes> objects;
    {
        // Only the marshal bytes are copied under the lock; unmarshalling and the calls run
        // outside it, so a call may go back into the server.
        std::lock_guard hold(m_state->lock);
        for (const State::Application& application : m_state->applications)
            objects.push_back(application.callbackObject);
    }
    std::vector<HRESULT> answers;
    for (const Bytes& bytes : objects) {
        com::Ref<IUnknown> object;
        const HRESULT hr =
            TMarshaledInterface::Unmarshal(bytes.data(), static_cast<DWORD>(bytes.size()), object.Put());
        // The answers follow registration order; an application that cannot be unmarshalled
        // contributes the unmarshal failure instead of a call result.
        answers.push_back(object ? call(*object) : hr);
    }
    return answers;
}

void TDCOMDirectoryServer::OnEntitiesChanged(const TEntityList& entities, const void* origin) {
    // The image is built on the notifying thread; origin is passed through so Run can spare the
    // applications registered through the object that made the change.
    m_state->Queue(
        {Callback::kUpdateEntitiesConfig, FactoryImage(entities, kWithTimestamps), origin, std::nullopt});
}

void TDCOMDirectoryServer::OnEntitiesAdded(const TEntityList& entities, const void* origin) {
    m_state->Queue({Callback::kAddEntity, FactoryImage(entities, kWithTimestamps), origin, std::nullopt});
}

void TDCOMDirectoryServer::OnEntitiesRemoved(const TGuidList& guids, const void* origin) {
    // A removal carries only the GUIDs, written without timestamps.
    m_state->Queue({Callback::kRemoveEntity, FactoryImage(guids, 0), origin, std::nullopt});
}
