/*
 * Implements the registrar component as a COM object whose replacement list, built by
 * AddReplacement and ClearReplacements, is passed to the registration-script runner on every later
 * run. Text scripts go straight to the runner. Resource scripts are read from a loaded module as
 * UTF-8, converted to UTF-16, and the module is freed before the run. GetRegistrarClassObject
 * gives activation a class factory for Registrar, so each created object keeps its own list.
 */
#include "platform/com/registrar.h"

#include <string>

#include "platform/base/code_page.h"
#include "platform/base/wide_text.h"
#include "platform/com/class_factory.h"
#include "platform/com/com_object.h"
#include "platform/com/module_resource.h"
#include "platform/com/registration_script.h"
#include "platform/kernel/module_loader.h"

namespace {

// The header's contract names these ERROR_MOD_NOT_FOUND and ERROR_RESOURCE_DATA_NOT_FOUND;
// RunResource wraps them with HRESULT_FROM_WIN32.
constexpr DWORD kErrorModNotFound = 126;
constexpr DWORD kErrorResourceDataNotFound = 1812;

class Registrar final : public com::Object<IRegistrar> {
public:
    HRESULT STDMETHODCALLTYPE AddReplacement(LPCOLESTR key, LPCOLESTR item) override {
        // An empty name between percent signs is %%, which the script reads as a percent sign, so
        // an empty key could never be looked up; an empty item is allowed.
        if (!key || !key[0] || !item) return E_INVALIDARG;
        // Keys match without case and the item is replaced in place, so MODULE then module leaves
        // one pair holding the second item.
        for (auto& replacement : m_replacements) {
            if (crt::_wcsicmp(replacement.first.c_str(), key) == 0) {
                replacement.second = item;
                return S_OK;
            }
        }
        m_replacements.emplace_back(key, item);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ClearReplacements() override {
        m_replacements.clear();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR script) override { return RunText(script, true); }
    HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR script) override { return RunText(script, false); }
    HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR moduleFile, UINT id, LPCOLESTR type) override {
        return RunResource(moduleFile, id, type, true);
    }
    HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR moduleFile, UINT id, LPCOLESTR type) override {
        return RunResource(moduleFile, id, type, false);
    }

private:
    HRESULT RunText(LPCOLESTR script, bool registering) {
        if (!script) return E_INVALIDARG;
        return com::RunRegistrationScript(script, m_replacements, registering);
    }

    HRESULT RunResource(LPCOLESTR moduleFile, UINT id, LPCOLESTR type, bool registering) {
        if (!moduleFile || !type) return E_INVALIDARG;
        const HMODULE module = LoadLibraryW(moduleFile);
        // Every load failure answers the not-found code, whatever the loader's own reason.
        if (!module) return HRESULT_FROM_WIN32(kErrorModNotFound);
        std::u16string script;
        const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), type);
        const bool found = resource != nullptr;
        if (found) {
            // A null lock gives an empty view, so the script is empty and has no roots to run.
            const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
            // The length comes from SizeofResource, so the resource needs no terminator.
            script = text::Utf8ToUtf16(
                std::string_view(bytes ? bytes : "", bytes ? SizeofResource(module, resource) : 0));
        }
        // The resource bytes live in the module, so they are converted before it is freed. Freeing
        // before the found check means both paths release the module.
        FreeLibrary(module);
        if (!found) return HRESULT_FROM_WIN32(kErrorResourceDataNotFound);
        return com::RunRegistrationScript(script, m_replacements, registering);
    }

    com::Replacements m_replacements;
};

}  // namespace

namespace com {

HRESULT GetRegistrarClassObject(REFCLSID, REFIID iid, LPVOID* out) {
    // The class id is ignored; only the requested interface reaches the factory.
    return CreateClassFactory<Registrar>(iid, out);
}

}  // namespace com
