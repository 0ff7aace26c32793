// Texts handed to DOM calls: an owned BSTR, and an owned VARIANT holding one (a null text is the empty
// text). Both free what they own when they go.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

class TXmlBstr {
public:
    explicit TXmlBstr(const WCHAR* text) : text(SysAllocString(text ? text : u"")) {}
    ~TXmlBstr() { SysFreeString(text); }
    TXmlBstr(const TXmlBstr&) = delete;
    TXmlBstr& operator=(const TXmlBstr&) = delete;
    operator BSTR() const { return text; }  // NOLINT(google-explicit-constructor)

private:
    BSTR text;
};

class TXmlTextVariant {
public:
    explicit TXmlTextVariant(const WCHAR* text) {
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(text ? text : u"");
    }
    ~TXmlTextVariant() { VariantClear(&value); }
    TXmlTextVariant(const TXmlTextVariant&) = delete;
    TXmlTextVariant& operator=(const TXmlTextVariant&) = delete;
    const VARIANT& Get() const { return value; }

private:
    VARIANT value;
};
