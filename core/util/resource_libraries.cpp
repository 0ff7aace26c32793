#include "core/util/resource_libraries.h"

#include <memory>
#include <mutex>

#include "core/string_ex.h"
#include "core/util/file_info.h"
#include "core/util/install_folders.h"
#include "core/util/path_parts.h"
#include "core/util/resource_hook.h"
#include "core/util/resource_library_names.h"
#include "core/util/resource_signature.h"
#include "core/util/screen_shape.h"
#include "core/util/sealed_copy.h"
#include "core/util/verification_key.h"
#include "platform/base/wide_text.h"
#include "platform/kernel/module_loader.h"
#include "platform/user/message_box.h"

namespace {

struct AppearanceValue {
    UINT id;
    DWORD builtIn;
};

// In the order they are read.
constexpr AppearanceValue kAppearanceValues[] = {
    {36000, 0xC0C0C0}, {36001, 0},        {36005, 0xB99D7F}, {36002, 0xFFFF},
    {36007, 0x99FF},   {36003, 0xC0C0C0}, {36004, 0xFF},
};
constexpr size_t kAppearanceValueCount = sizeof kAppearanceValues / sizeof kAppearanceValues[0];

// Texts from the language library that replace the built-in box texts.
constexpr UINT kNoAppearanceText = 40648;
constexpr UINT kNoTrademarkText = 40955;
constexpr UINT kErrorCaption = 40791;

struct State {
    std::mutex lock;
    DWORD language = 0;
    DWORD appearance = 0;
    DWORD trademark = 0;
    HMODULE languageModule = nullptr;
    HMODULE appearanceModule = nullptr;
    HMODULE trademarkModule = nullptr;
    DWORD appearanceValues[kAppearanceValueCount];

    State() { ResetAppearanceValues(); }
    void ResetAppearanceValues() {
        for (size_t i = 0; i < kAppearanceValueCount; ++i) appearanceValues[i] = kAppearanceValues[i].builtIn;
    }
};

// Never destroyed: libraries may be freed while the process ends.
State& TheState() {
    static State& state = *new State;
    return state;
}

// The path of the first search folder that holds the name; empty when none does.
TStringEx LocateResourceDll(const WCHAR* name) {
    const TStringEx folders[] = {GetExecutableFolder(), GetResourcesFolder(), GetServerInstallFolder(),
                                 GetClientInstallFolder()};
    for (const TStringEx& folder : folders) {
        if (folder.GetLength() == 0) continue;  // an unset folder would mean the working folder
        TStringEx path = folder;
        path += name;
        if (FileExists(path)) return path;
    }
    return TStringEx();
}

// A sealed copy of the library's file once its signature is checked there; null when none is found, or the
// first found is no regular file of a library's size or carries no good signature. Choosing and loading
// both go this way: the copy is made without blocking (a FIFO in a library's place holds nobody) and is
// bounded in size, and what is loaded is exactly what was checked.
std::unique_ptr<TSealedCopy> VerifiedCopy(const WCHAR* name) {
    if (!name || !name[0]) return nullptr;
    const TStringEx path = LocateResourceDll(name);
    if (path.GetLength() == 0) return nullptr;
    auto copy = TSealedCopy::Of(path, kMaxResourceLibraryBytes);
    if (!copy || !VerifyResourceDll(copy->Path(), VerificationKey(), VerificationKeyLength())) return nullptr;
    return copy;
}

bool IsUsable(const WCHAR* name) {
    return VerifiedCopy(name) != nullptr;
}

HMODULE LoadVerified(const WCHAR* name) {
    const auto copy = VerifiedCopy(name);
    return copy ? loader::LoadLibraryFromDescriptor(copy->Release()) : nullptr;
}

DWORD AppearanceValueFrom(HMODULE module, UINT id) {
    TStringEx text;
    if (!module || !text.LoadString(id, module)) return 0;
    const WCHAR* start = text;
    WCHAR* end = nullptr;
    const DWORD value = crt::wcstoul(start, &end, 16);
    return end == start ? 0 : value;
}

void ShowError(const State& state, const WCHAR* text, const WCHAR* caption, UINT textId, UINT captionId) {
    TStringEx shownText(text);
    TStringEx shownCaption(caption);
    if (state.languageModule && textId) (void)shownText.LoadString(textId, state.languageModule);
    if (state.languageModule && captionId) (void)shownCaption.LoadString(captionId, state.languageModule);
    (void)MessageBoxW(nullptr, shownText, shownCaption, MB_OK | MB_ICONERROR);  // an OK box has one answer
}

void FreeModules(State& state) {
    for (HMODULE* module : {&state.trademarkModule, &state.appearanceModule, &state.languageModule}) {
        if (*module) (void)FreeLibrary(*module);  // a handle from LoadLibraryFromDescriptor always frees
        *module = nullptr;
    }
    ForgetVerificationKey();
    RemoveResourceHook();
}

template <class T>
T Read(T State::*member) {
    State& state = TheState();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.*member;
}

}  // namespace

bool SelectResourceDlls() {
    State& state = TheState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!PrepareVerificationKey()) return false;
    for (DWORD i = 1; state.language == 0 && i <= kLanguageCount; ++i)
        if (IsUsable(LanguageDllName(i))) state.language = i;
    for (DWORD i = 1; state.appearance == 0 && i <= kAppearanceCount; ++i)
        if (IsUsable(AppearanceDllName(i))) state.appearance = i;
    for (DWORD row = 1; state.trademark == 0 && state.language != 0 && row <= kTrademarkRows; ++row)
        if (IsUsable(TrademarkDllName(row, state.language))) state.trademark = row;
    return state.trademark != 0;
}

bool LoadResourceDlls(DWORD kinds, bool quiet) {
    (void)DetectScreenShape();  // always true
    State& state = TheState();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!PrepareVerificationKey()) return false;

    if ((kinds & kLanguageDll) && !state.languageModule) {
        state.languageModule = LoadVerified(LanguageDllName(state.language));
        if (!state.languageModule) {
            if (!quiet) ShowError(state, u"No valid language resource dll found.", u"Error", 0, 0);
            return false;
        }
    }
    if ((kinds & kAppearanceDll) && !state.appearanceModule) {
        state.appearanceModule = LoadVerified(AppearanceDllName(state.appearance));
        if (!state.appearanceModule) {
            if (!quiet)
                ShowError(state, u"No valid appearance resource dll found.", u"Error", kNoAppearanceText,
                          kErrorCaption);
            return false;
        }
    }
    if (kinds & kAppearanceDll) {
        for (size_t i = 0; i < kAppearanceValueCount; ++i)
            state.appearanceValues[i] = AppearanceValueFrom(state.appearanceModule, kAppearanceValues[i].id);
    }
    if ((kinds & kTrademarkDll) && !state.trademarkModule) {
        state.trademarkModule = LoadVerified(TrademarkDllName(state.trademark, state.language));
        if (!state.trademarkModule) {
            // The text names the appearance library: it is the system's own text, kept as it is.
            if (!quiet)
                ShowError(state, u"No valid appearance resource dll found.", u"Error", kNoTrademarkText,
                          kErrorCaption);
            return false;
        }
    }
    return true;
}

void FreeResourceDlls() {
    State& state = TheState();
    std::lock_guard<std::mutex> hold(state.lock);
    FreeModules(state);
}

bool IsResourceDllUsable(const WCHAR* name) {
    State& state = TheState();
    std::lock_guard<std::mutex> hold(state.lock);
    return IsUsable(name);
}

DWORD LoadAppearanceValue(UINT stringId) {
    State& state = TheState();
    std::lock_guard<std::mutex> hold(state.lock);
    return AppearanceValueFrom(state.appearanceModule, stringId);
}

DWORD GetAppearanceValue(UINT stringId) {
    State& state = TheState();
    std::lock_guard<std::mutex> hold(state.lock);
    for (size_t i = 0; i < kAppearanceValueCount; ++i)
        if (kAppearanceValues[i].id == stringId) return state.appearanceValues[i];
    return 0;
}

DWORD GetLanguageIndex() {
    return Read(&State::language);
}
DWORD GetAppearanceIndex() {
    return Read(&State::appearance);
}
DWORD GetTrademarkIndex() {
    return Read(&State::trademark);
}
HMODULE GetLanguageModule() {
    return Read(&State::languageModule);
}
HMODULE GetAppearanceModule() {
    return Read(&State::appearanceModule);
}
HMODULE GetTrademarkModule() {
    return Read(&State::trademarkModule);
}

namespace resource_dlls::testing {

void ForgetChoices() {
    State& state = TheState();
    std::lock_guard<std::mutex> hold(state.lock);
    FreeModules(state);
    state.language = state.appearance = state.trademark = 0;
    state.ResetAppearanceValues();
}

}  // namespace resource_dlls::testing
