/*
 * Lets class objects be registered under host names within this process, and finds them again for
 * activation. Each HostClassObject holds only a cookie, which keys its registration in one
 * never-destroyed table. That registration holds the folded host, the clsid and a reference to the
 * class object. Register and Revoke add and erase entries. FindHostClassObject checks a separate
 * set of down hosts before the clsid lookup. That set is kept apart from the registrations, so
 * marking a host down neither needs nor touches them.
 */
#include "platform/com/named_hosts.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/base/wide_text.h"
#include "platform/base/win_error.h"

namespace com {
namespace {

struct Registration {
    std::u16string host;  // folded
    CLSID clsid;
    Ref<IUnknown> classObject;
};

// Cookies start at 1 so that 0 in a holder means it holds nothing.
struct Hosts {
    std::mutex lock;
    std::map<DWORD, Registration> registrations;  // by cookie
    std::set<std::u16string> down;                // folded names
    DWORD nextCookie = 1;
};

// Never destroyed: a stand-in server of static lifetime may revoke while static destructors run.
Hosts& TheHosts() {
    static Hosts& hosts = *new Hosts;
    return hosts;
}

// A null host folds to the empty string, so null and empty names share the local machine's key.
std::u16string Fold(LPCWSTR host) {
    std::u16string folded = host ? host : u"";
    for (char16_t& c : folded) c = crt::towupper(c);
    return folded;
}

const Registration* Find(const Hosts& hosts, const std::u16string& host, REFCLSID clsid) {
    for (const auto& [cookie, registration] : hosts.registrations)
        if (registration.host == host && registration.clsid == clsid) return &registration;
    return nullptr;
}

bool IsKnown(const Hosts& hosts, const std::u16string& host) {
    for (const auto& [cookie, registration] : hosts.registrations)
        if (registration.host == host) return true;
    return false;
}

}  // namespace

// The self check keeps a holder from revoking the very registration it would then take over.
HostClassObject& HostClassObject::operator=(HostClassObject&& other) noexcept {
    if (this != &other) {
        Revoke();
        m_cookie = other.m_cookie;
        other.m_cookie = 0;
    }
    return *this;
}

HRESULT HostClassObject::Register(LPCWSTR host, REFCLSID clsid, IUnknown* classObject) {
    if (!classObject) return E_INVALIDARG;
    Hosts& hosts = TheHosts();
    std::lock_guard<std::mutex> hold(hosts.lock);
    const std::u16string folded = Fold(host);
    // Both tests run under the same lock as the insert, so two threads registering one host and
    // clsid cannot both succeed.
    if (m_cookie != 0 || Find(hosts, folded, clsid)) return CO_E_OBJISREG;
    m_cookie = hosts.nextCookie++;
    hosts.registrations.emplace(m_cookie, Registration{folded, clsid, Ref<IUnknown>(classObject)});
    return S_OK;
}

void HostClassObject::Revoke() {
    if (m_cookie == 0) return;
    // Released after the lock: the class object's end may run its server's code.
    Ref<IUnknown> classObject;
    Hosts& hosts = TheHosts();
    std::lock_guard<std::mutex> hold(hosts.lock);
    // m_cookie is cleared even when the entry is already gone, so a second Revoke does nothing.
    const auto found = hosts.registrations.find(std::exchange(m_cookie, 0));
    if (found == hosts.registrations.end()) return;
    // `classObject` was declared before `hold`, so it is destroyed after the lock is released.
    classObject = std::move(found->second.classObject);
    hosts.registrations.erase(found);
}

void SetHostDown(LPCWSTR host, bool down) {
    if (detail::IsLocalMachine(host)) return;
    Hosts& hosts = TheHosts();
    std::lock_guard<std::mutex> hold(hosts.lock);
    if (down)
        hosts.down.insert(Fold(host));
    else
        hosts.down.erase(Fold(host));
}

namespace detail {

bool IsLocalMachine(LPCWSTR host) {
    return !host || !host[0];
}

HRESULT FindHostClassObject(LPCWSTR host, REFCLSID clsid, Ref<IUnknown>& out) {
    out.Reset();
    Hosts& hosts = TheHosts();
    std::lock_guard<std::mutex> hold(hosts.lock);
    const std::u16string folded = Fold(host);
    // A named host must be not down and have at least one registration. For example, host "b" with
    // a class object only for another clsid is known, so it reaches the lookup and answers
    // REGDB_E_CLASSNOTREG.
    if (!IsLocalMachine(host) && (hosts.down.count(folded) || !IsKnown(hosts, folded)))
        return HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE);
    const Registration* registration = Find(hosts, folded, clsid);
    if (!registration) return REGDB_E_CLASSNOTREG;
    out = Ref<IUnknown>(registration->classObject.get());
    return S_OK;
}

}  // namespace detail
}  // namespace com
