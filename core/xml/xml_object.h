// TXmlObject: the root of the XML wrappers (xml_node.h, xml_document.h, ...), which own DOM interfaces
// and turn their BSTR and VARIANT results into TStringEx. Each wrapper keeps the HRESULT of its last DOM
// call; operations report failure as false (or a null wrapper) and never throw. Wrappers hold no lock: one
// thread at a time uses a wrapper (the document below is free-threaded).
#pragma once

#include "core/string_ex.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"

class TXmlObject {
public:
    TXmlObject() = default;
    TXmlObject(const TXmlObject&) = delete;
    TXmlObject& operator=(const TXmlObject&) = delete;
    virtual ~TXmlObject() = default;

    // The HRESULT of the last DOM call (0 before any).
    HRESULT GetResult() const { return hr; }
    // "ErrorCode    = %08lx\nCode meaning = %s\nSource       = %s\nDescription  = %s\n" for the last call.
    // There is no error information object here, so source and description are empty.
    void GetErrorText(TStringEx& out) const;

protected:
    // Records a DOM call's HRESULT; true when it answered S_OK (S_FALSE means "nothing there").
    bool Call(HRESULT result) {
        hr = result;
        return result == S_OK;
    }

    HRESULT hr = S_OK;
};

// A wrapper that owns one DOM interface I besides the node wrappers (a node list, a parse error): Attach
// takes over the caller's reference (false for null), Detach hands it back unreleased, Release gives it
// back; destruction releases.
template <class I>
class TXmlHolder : public TXmlObject {
public:
    ~TXmlHolder() override { TXmlHolder::Release(); }

    virtual void Release() {
        if (held) held->Release();
        held = nullptr;
    }
    bool Attach(I* attached) {
        Release();
        held = attached;
        return held != nullptr;
    }
    I* Detach() {
        I* detached = held;
        held = nullptr;
        return detached;
    }

protected:
    I* held = nullptr;
};
