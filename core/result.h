// TResult: the outcome of an operation of the module: a code of the module's table (core/result_messages.h),
// the HRESULT behind codes 8 and 9, and the entity concerned (the null GUID when none). Results are values:
// they own nothing and are copied, not shared, between threads.
#pragma once

#include <cstdint>

#include "core/result_base.h"
#include "platform/base/hresult.h"
#include "platform/base/types.h"

class TStringEx;

class TResult : public TResultBase {
public:
    static constexpr uint32_t kTypeId = 0;

    TResult(uint32_t code, const GUID& entity);
    // Code 8 with that HRESULT and the null GUID.
    explicit TResult(HRESULT hr);
    TResult(const TResult& other);
    TResult& operator=(const TResult& other);
    ~TResult() override = default;

    // Code (as an element of tag 19), entity GUID (tag 8), HRESULT (tag 6); flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    // The message text of the code; false only for the fallback text of an unknown code.
    virtual bool GetDescription(TStringEx& out) const;
    // Stores hr; code 8 when it is negative, else 0.
    virtual void SetHResult(HRESULT hr);
    virtual void SetCode(uint32_t code);
    // true: code and HRESULT 0; false: code and HRESULT 1.
    virtual void SetSucceeded(bool succeeded);
    // Copies code, HRESULT and entity; the type id stays.
    virtual void Assign(const TResult& other);
    // out = this and true for this class's type id; else out = null and false.
    virtual bool CastTo(uint32_t typeId, void** out);
    // True for codes 0 and 2, and for code 8 with HRESULT 0.
    virtual bool IsSuccess() const;
    virtual bool IsCode(uint32_t code) const { return resultCode == code; }
    virtual bool IsNotCode(uint32_t code) const { return resultCode != code; }

    // Not the complement of IsSuccess: false for codes 0 and 2, and for code 8 with an HRESULT the module
    // tolerates (0, 1, 0x8004000A, 0x8004000B, 0x8004000C, E_NOTIMPL); true otherwise.
    bool IsFailure() const;

    uint32_t GetCode() const { return resultCode; }
    HRESULT GetHResult() const { return hr; }
    const GUID& GetEntity() const { return entity; }

protected:
    TResult(uint32_t typeId, uint32_t code, const GUID& entity);

    uint32_t resultCode = 0;
    HRESULT hr = 0;
    GUID entity = GUID_NULL;
};
