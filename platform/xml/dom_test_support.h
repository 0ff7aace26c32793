// Test support for the DOM: BSTR in and out, a document made through
// activation on a thread in an apartment, and a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/com/activation.h"
#include "platform/com/apartment.h"
#include "platform/com/ref.h"
#include "platform/xml/msxml.h"

namespace dom_test {

// Short name for the reference-counted COM pointer used throughout the tests.
template <class I>
using Ptr = com::Ref<I>;

// Owns a BSTR copied from the given UTF-16 text and frees it at scope end; copying is deleted so
// it is freed exactly once.
class Bstr {
public:
    // The length is passed explicitly, so the view need not end in a null.
    explicit Bstr(std::u16string_view text)
        : b(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~Bstr() { SysFreeString(b); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return b; }  // NOLINT(google-explicit-constructor)

private:
    BSTR b;
};

// Takes a BSTR handed out and frees it.
inline std::u16string Take(BSTR b) {
    // A null BSTR reads as empty text; SysStringLen supplies the length, so embedded nulls
    // survive.
    std::u16string text = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
    SysFreeString(b);
    return text;
}

// The VARIANT only borrows b and frees nothing, so b (for example a Bstr) must outlive every use
// of it.
inline VARIANT Text(BSTR b) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = b;
    return v;
}

inline VARIANT Int(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

template <class I>
HRESULT Query(IUnknown* object, Ptr<I>& out) {
    // The IID comes from the InterfaceId trait that VEXA_INTERFACE_ID sets for I.
    return object->QueryInterface(com::InterfaceId<I>::value, out.PutVoid());
}

// Every test runs in the multithreaded apartment with a fresh document.
class DomFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // COM must be initialized on the test thread before the document is created; a failed
        // ASSERT in SetUp skips the test body.
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_EQ(NewDocument(document), S_OK);
    }
    void TearDown() override {
        // Released before CoUninitialize so the document does not outlive the apartment.
        document.Reset();
        CoUninitialize();
    }
    static HRESULT NewDocument(Ptr<IXMLDOMDocument>& out) {
        return CoCreateInstance(CLSID_FreeThreadedDOMDocument, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IXMLDOMDocument, out.PutVoid());
    }
    HRESULT LoadXml(std::u16string_view text) {
        VARIANT_BOOL ok = VARIANT_TRUE;
        const HRESULT hr = document->loadXML(Bstr(text), &ok);
        // Folds both failure channels into one value: S_FALSE with VARIANT_FALSE returns S_FALSE,
        // S_OK with VARIANT_FALSE returns E_FAIL, and only S_OK with VARIANT_TRUE returns S_OK.
        return hr == S_OK && ok == VARIANT_TRUE ? S_OK : hr == S_OK ? E_FAIL : hr;
    }
    std::u16string Xml(IXMLDOMNode* node) {
        BSTR xml = nullptr;
        // EXPECT keeps the test running; xml then stays null and Take yields empty text.
        EXPECT_EQ(node->get_xml(&xml), S_OK);
        return Take(xml);
    }
    std::u16string RootXml() { return Xml(document.get()); }

    Ptr<IXMLDOMDocument> document;
};

// A fresh folder, removed with its contents at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        // mkdtemp rewrites the trailing XXXXXX in place, hence the mutable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "vexa-xml-XXXXXX").string();
        // When mkdtemp fails, path stays empty.
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string File(const std::string& name) const { return (path / name).string(); }
    std::u16string Wide(const std::string& name) const {
        const std::string narrow = File(name);
        // Widens byte by byte, so only ASCII paths convert correctly.
        return std::u16string(narrow.begin(), narrow.end());
    }
    void Write(const std::string& name, const std::string& bytes) const {
        // The temporary stream is flushed and closed at the end of the statement, before Write
        // returns.
        std::ofstream(path / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(path / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    size_t Entries() const {
        size_t n = 0;
        // Counts every entry, hidden files included.
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path)) ++n;
        return n;
    }

    std::filesystem::path path;
};

}  // namespace dom_test
