// Test support: a directory's DCOM server in this process: the directory stand-in's DCOM directory
// (tools/directory/dcom_directory_object.h) over an entity set of its own, with hooks that let a test see and
// steer every call. Each activation on its host makes one directory object serving IDCOMDirectory,
// IDCOMArchiver and IDCOMPlayer:
// - every call is recorded (method, GUIDs, 32-bit values, blob images, thread) and answers what the test
//   set for its method (the stand-in's own answer until set);
// - the entity set: GetEntity answers the entity of the set in factory form with its timestamps (an entity
//   not in the set answers HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) and no blob), PushEntity and
//   PushNewEntity store the entity their blob holds; a test may replace GetEntity's answer by bytes of its
//   own;
// - the applications registered: RegisterApplication keeps the marshalled callback object carried in the
//   configuration's application entity (its Interface bytes), UnregisterApplication forgets it, and
//   CallApplications reaches each one from the calling thread's apartment, as a directory calls back. The
//   directory makes no callback of its own.
// A test may withhold any of the three interfaces (SetOffers), to see what a client does without it.
//
// Any thread may call the server and its objects (one lock; no call into an application is made under
// it). The objects are made on the activating thread, as named hosts make them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appconn/dcom/dcom_callback_interfaces.h"
#include "appconn/dcom/dcom_directory_interface.h"
#include "core/entity.h"
#include "tools/directory/dcom_directory_object.h"

namespace dcom_directory_testing {

using TDirectoryCall = TDCOMDirectoryCall;

struct TOffers {
    bool directory = true;
    bool archiver = true;
    bool player = true;
};

class TDcomDirectoryFake {
public:
    TDcomDirectoryFake();
    ~TDcomDirectoryFake();
    TDcomDirectoryFake(const TDcomDirectoryFake&) = delete;
    TDcomDirectoryFake& operator=(const TDcomDirectoryFake&) = delete;

    // Makes the server's class object the class object of clsid on host (the registration's answer).
    [[nodiscard]] HRESULT Register(LPCWSTR host, REFCLSID clsid = CLSID_DCOMDirectory);
    // No more activations; the objects made live on while held.
    void Revoke();

    void SetOffers(TOffers offers);
    // What method (its interface name, such as "PushEntity" or "QueryEvent") answers from now on.
    void SetAnswer(const std::string& method, HRESULT hr);
    // GetEntity's answer in place of the entity set, whatever is asked: these bytes, copied into task
    // memory (none: no blob), with this size argument.
    using TEntityAnswer = TDCOMDirectoryHooks::TEntityAnswer;
    // From now on; none goes back to the entity set.
    void SetEntityAnswer(std::optional<TEntityAnswer> answer);

    // The entity in the set in place of whatever it held under that GUID.
    void Put(const TEntity& entity);
    // A copy of the entity of the set, or null.
    std::unique_ptr<TEntity> Find(const GUID& guid) const;

    std::vector<TDirectoryCall> Calls() const;
    // The calls of one method, in order.
    std::vector<TDirectoryCall> CallsOf(const std::string& method) const;
    void ClearCalls();
    // As the server's (tools/directory/dcom_directory_object.h).
    int LiveObjects() const { return m_server.LiveObjects(); }
    int ObjectsMade() const { return m_server.ObjectsMade(); }
    std::vector<GUID> Applications() const { return m_server.Applications(); }
    std::vector<HRESULT> CallApplications(const std::function<HRESULT(IUnknown&)>& call) {
        return m_server.CallApplications(call);
    }

    struct State;

private:
    std::unique_ptr<State> m_state;  // the hooks, the entity set and the log
    TDCOMDirectoryServer m_server;
};

// Images of the forms the peers read (callback_blob.h), for tests that build or check blobs.
std::vector<BYTE> FactoryImage(const TStreamable& object, uint32_t flags);
std::vector<BYTE> EntityImage(const TEntity& entity);

}  // namespace dcom_directory_testing
