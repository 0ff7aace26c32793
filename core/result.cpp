/*
 * Holds the outcome of an operation as a result code, an HRESULT and a GUID naming the entity it
 * concerns, and turns them into a success or failure verdict and a message. Codes 8 and 9 mean a
 * failed call, whose message comes from the HRESULT; any other code looks up its message in the
 * result-message table. IsSuccess and IsFailure are not opposites: code 8 with a nonzero HRESULT
 * from the tolerated list, such as 1, answers false to both. The three fields are streamed in one
 * fixed order.
 */
#include "core/result.h"

#include <algorithm>
#include <iterator>

#include "core/guid.h"
#include "core/result_messages.h"
#include "core/string_ex.h"
#include "core/typed_stream.h"
#include "core/typed_value.h"

namespace {

constexpr uint32_t kCodeSuccess = 0;
constexpr uint32_t kCodeFailed = 1;
constexpr uint32_t kCodeConnectionTest = 2;
constexpr uint32_t kCodeCallFailed = 8;
constexpr uint32_t kCodeCallFailedToo = 9;

// HRESULTs of a failed call that do not make the result a failure.
constexpr HRESULT kToleratedHResults[] = {
    0, 1, VexaHr(0x8004000A), VexaHr(0x8004000B), VexaHr(0x8004000C), E_NOTIMPL};

}  // namespace

TResult::TResult(uint32_t code, const GUID& guid) : TResult(kTypeId, code, guid) {}

// The code is always 8, whatever the sign of the error, unlike SetHResult; so TResult(0) counts as
// a success through the hr == 0 rule.
TResult::TResult(HRESULT error) : TResult(kTypeId, kCodeCallFailed, GUID_NULL) {
    hr = error;
}

TResult::TResult(uint32_t typeId, uint32_t code, const GUID& guid)
    : TResultBase(typeId), resultCode(code), entity(guid) {}

// The copy takes this class's type id, and the qualified call runs TResult::Assign rather than any
// override.
TResult::TResult(const TResult& other) : TResultBase(kTypeId) {
    TResult::Assign(other);
}

TResult& TResult::operator=(const TResult& other) {
    TResult::Assign(other);
    return *this;
}

// Both branches handle code, GUID and HRESULT in the same order, because a read takes the fields
// back in the order they were written.
bool TResult::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    TEnumValue code(resultCode, kTagResultCode);
    TTypedValue guid(entity);
    TTypedValue error(hr);
    if (bWrite)
        stream.WriteValue(code).WriteValue(guid).WriteValue(error);
    else
        stream.ReadValue(code).ReadValue(guid).ReadValue(error);
    return true;
}

bool TResult::GetDescription(TStringEx& out) const {
    // For a failed call, a module-specific message for hr wins; otherwise the system description
    // of hr is put into the generic call-failed text.
    if (resultCode == kCodeCallFailed || resultCode == kCodeCallFailedToo) {
        if (const WCHAR* text = FindModuleHResultMessage(hr)) {
            TStringEx::Format(out, text, hr);
        } else {
            TStringEx system;
            DescribeHResult(hr, system);
            TStringEx::Format(out, kResultCallFailedText, system, hr);
        }
        return true;
    }
    if (const TResultMessage* message = FindResultMessage(resultCode)) {
        if (message->namesEntity) {
            TGuid guid(entity);
            TStringEx::Format(out, message->text, guid.ToString(), resultCode);
        } else {
            TStringEx::Format(out, message->text, resultCode);
        }
        return true;
    }
    // The only case that answers false: an unknown code still gets a text that shows its number.
    TStringEx format(kResultNoDescriptionText);
    TStringEx::Append(format, kResultErrorLine);
    TStringEx::Format(out, format, resultCode);
    return false;
}

void TResult::SetHResult(HRESULT error) {
    hr = error;
    // A negative HRESULT becomes code 8; zero and positive values become success, for example 1
    // gives code 0.
    resultCode = error < 0 ? kCodeCallFailed : kCodeSuccess;
}

void TResult::SetCode(uint32_t code) {
    resultCode = code;
}

void TResult::SetSucceeded(bool succeeded) {
    resultCode = succeeded ? kCodeSuccess : kCodeFailed;
    // hr is 0 or 1 to match; with code 1, IsFailure is true whatever hr holds.
    hr = succeeded ? 0 : 1;
}

void TResult::Assign(const TResult& other) {
    resultCode = other.resultCode;
    hr = other.hr;
    entity = other.entity;
}

bool TResult::CastTo(uint32_t typeId, void** out) {
    const bool match = typeId == kTypeId;
    if (out) *out = match ? this : nullptr;
    return match;
}

bool TResult::IsSuccess() const {
    return resultCode == kCodeSuccess || resultCode == kCodeConnectionTest ||
           (resultCode == kCodeCallFailed && hr == 0);
}

bool TResult::IsFailure() const {
    // Only code 8 consults the tolerated list; every other code that is not 0 or 2, code 9
    // included, is a failure.
    if (resultCode == kCodeSuccess || resultCode == kCodeConnectionTest) return false;
    if (resultCode == kCodeCallFailed)
        return std::find(std::begin(kToleratedHResults), std::end(kToleratedHResults), hr) ==
               std::end(kToleratedHResults);
    return true;
}
