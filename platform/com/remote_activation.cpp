#include "platform/com/remote_activation.h"

#include <optional>

#include "platform/com/activation_log.h"
#include "platform/com/apartment.h"
#include "platform/com/named_hosts.h"
#include "platform/com/ref.h"

namespace {

constexpr DWORD kServerContexts = CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// A null pointer becomes no value, so a record keeps an absent name apart from an empty one.
std::optional<std::u16string> Copy(LPCWSTR text) {
    if (!text) return std::nullopt;
    return std::u16string(text);
}

// Reads each entry's pIID without a check; CoCreateInstanceEx has already refused null ones before
// this runs.
com::testing::ActivationRecord RecordOf(REFCLSID clsid, DWORD context, const COSERVERINFO* server,
                                        DWORD count, const MULTI_QI* results) {
    com::testing::ActivationRecord record{clsid, context, server != nullptr, std::nullopt, std::nullopt,
                                          {},    S_OK};
    if (server) {
        record.serverName = Copy(server->pwszName);
        if (const COAUTHINFO* auth = server->pAuthInfo)
            record.authInfo = com::testing::AuthInfoRecord{
                auth->dwAuthnSvc,    auth->dwAuthzSvc,           Copy(auth->pwszServerPrincName),
                auth->dwAuthnLevel,  auth->dwImpersonationLevel, auth->pAuthIdentityData != nullptr,
                auth->dwCapabilities};
    }
    for (DWORD i = 0; i < count; ++i) record.interfaces.push_back(*results[i].pIID);
    return record;
}

HRESULT CreateThrough(const com::Ref<IUnknown>& classObject, IUnknown* outer, com::Ref<IUnknown>& object) {
    com::Ref<IClassFactory> factory;
    // The class object must answer IClassFactory; if it does not, that failure is returned
    // unchanged.
    const HRESULT hr = classObject.Query(factory);
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(outer, IID_IUnknown, object.PutVoid());
}

HRESULT Create(REFCLSID clsid, IUnknown* outer, DWORD context, LPCWSTR host, com::Ref<IUnknown>& object) {
    const bool local = com::detail::IsLocalMachine(host);
    // Without a server bit, only the local machine can answer, through in-process activation with
    // the caller's context.
    if (!(context & kServerContexts)) {
        if (!local) return REGDB_E_CLASSNOTREG;
        return CoCreateInstance(clsid, outer, context, IID_IUnknown, object.PutVoid());
    }
    com::Ref<IUnknown> classObject;
    const HRESULT hr = com::detail::FindHostClassObject(host, clsid, classObject);
    if (hr == REGDB_E_CLASSNOTREG && local)
        return CoCreateInstance(clsid, outer, context, IID_IUnknown, object.PutVoid());
    if (FAILED(hr)) return hr;
    if (!local && outer) return CLASS_E_NOAGGREGATION;
    return CreateThrough(classObject, outer, object);
}

HRESULT Activate(REFCLSID clsid, IUnknown* outer, DWORD context, LPCWSTR host, DWORD count,
                 MULTI_QI* results) {
    // Writes one failure into every entry and returns it.
    const auto failAll = [&](HRESULT hr) {
        for (DWORD i = 0; i < count; ++i) results[i].hr = hr;
        return hr;
    };
    if (com::CurrentApartment() == com::ApartmentKind::kNone) return failAll(CO_E_NOTINITIALIZED);
    com::Ref<IUnknown> object;
    const HRESULT made = Create(clsid, outer, context, host, object);
    if (FAILED(made)) return failAll(made);
    if (!object) return failAll(E_UNEXPECTED);  // a factory that answered success with nothing

    // Each entry that succeeds owns a reference of its own; the object goes with the last of them.
    DWORD succeeded = 0;
    // object keeps its own reference until Activate returns, so the object lives exactly as long
    // as some entry holds it. Example: three entries with two successes leave two references and
    // answer CO_S_NOTALLINTERFACES.
    for (DWORD i = 0; i < count; ++i) {
        results[i].hr = object->QueryInterface(*results[i].pIID, reinterpret_cast<void**>(&results[i].pItf));
        if (SUCCEEDED(results[i].hr))
            ++succeeded;
        else
            results[i].pItf = nullptr;
    }
    if (succeeded == count) return S_OK;
    return succeeded ? CO_S_NOTALLINTERFACES : E_NOINTERFACE;
}

}  // namespace

HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD context, COSERVERINFO* server, DWORD count,
                           MULTI_QI* results) {
    // Every entry is checked before any is touched, so E_INVALIDARG leaves the array as given and
    // logs nothing.
    if (count == 0 || !results) return E_INVALIDARG;
    for (DWORD i = 0; i < count; ++i)
        if (!results[i].pIID) return E_INVALIDARG;
    for (DWORD i = 0; i < count; ++i) {
        results[i].pItf = nullptr;
        results[i].hr = E_NOINTERFACE;
    }
    // A null server and a null name both give a null host, which Create treats as the local
    // machine.
    const LPCWSTR host = server ? server->pwszName : nullptr;
    const HRESULT hr = Activate(clsid, outer, context, host, count, results);
    // Built after Activate so the record holds the final pointers and result. Every activation
    // that passed the checks is logged, whether it failed or not.
    com::testing::ActivationRecord record = RecordOf(clsid, context, server, count, results);
    record.result = hr;
    com::testing::ActivationLog::Append(std::move(record));
    return hr;
}
