/*
 * Tracks each thread's apartment as a kind and an entry count in thread-local storage, and the
 * process's security as one optional value under a mutex. CoInitializeEx fixes the kind on the
 * first entry and only counts matching later ones; CoUninitialize counts down, and at zero clears
 * the kind and, for a single-threaded apartment, ends its cross-thread channel.
 * CoInitializeSecurity and CurrentProcessSecurity share the never-destroyed security record.
 */
#include "platform/com/apartment.h"

#include <mutex>

#include "platform/com/apartment_channel.h"

namespace {

struct ThreadApartment {
    com::ApartmentKind kind = com::ApartmentKind::kNone;
    unsigned entries = 0;
};

thread_local ThreadApartment t_apartment;

struct Security {
    std::mutex lock;
    std::optional<com::ProcessSecurity> value;
};

Security& TheSecurity() {
    static Security& security = *new Security;  // never destroyed: modules may ask while the process ends
    return security;
}

// COINIT_MULTITHREADED is zero, so any accepted flags without COINIT_APARTMENTTHREADED select the
// multithreaded apartment; e.g. COINIT_DISABLE_OLE1DDE alone does.
constexpr DWORD kKnownFlags = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

}  // namespace

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved || (coInit & ~kKnownFlags)) return E_INVALIDARG;
    const com::ApartmentKind kind = (coInit & COINIT_APARTMENTTHREADED) ? com::ApartmentKind::kSingleThreaded
                                                                        : com::ApartmentKind::kMultiThreaded;
    ThreadApartment& apartment = t_apartment;
    if (apartment.entries > 0) {
        // A different model is refused without touching the count, so the thread keeps its
        // apartment.
        if (apartment.kind != kind) return RPC_E_CHANGED_MODE;
        ++apartment.entries;
        return S_FALSE;
    }
    apartment.kind = kind;
    apartment.entries = 1;
    return S_OK;
}

void CoUninitialize() {
    ThreadApartment& apartment = t_apartment;
    // An unmatched call leaves the state unchanged instead of wrapping the unsigned count.
    if (apartment.entries == 0) return;
    if (--apartment.entries > 0) return;
    const bool wasSingleThreaded = apartment.kind == com::ApartmentKind::kSingleThreaded;
    apartment.kind = com::ApartmentKind::kNone;
    // Objects released as the apartment ends find the thread outside it already.
    if (wasSingleThreaded) com::detail::Apartment::EndCurrent();
}

HRESULT CoInitializeSecurity(PSECURITY_DESCRIPTOR, LONG, SOLE_AUTHENTICATION_SERVICE*, void*,
                             DWORD authnLevel, DWORD impLevel, void*, DWORD, void*) {
    if (t_apartment.entries == 0) return CO_E_NOTINITIALIZED;
    Security& security = TheSecurity();
    std::lock_guard<std::mutex> hold(security.lock);
    if (security.value) return RPC_E_TOO_LATE;
    // Only the two levels are kept; the other arguments are ignored.
    security.value = com::ProcessSecurity{authnLevel, impLevel};
    return S_OK;
}

namespace com {

ApartmentKind CurrentApartment() {
    return t_apartment.kind;
}

std::optional<ProcessSecurity> CurrentProcessSecurity() {
    Security& security = TheSecurity();
    std::lock_guard<std::mutex> hold(security.lock);
    return security.value;
}

namespace testing {

void ResetProcessSecurity() {
    Security& security = TheSecurity();
    std::lock_guard<std::mutex> hold(security.lock);
    security.value.reset();
}

}  // namespace testing

}  // namespace com
