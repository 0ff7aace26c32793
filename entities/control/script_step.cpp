#include "entities/control/script_step.h"

#include <cstring>
#include <utility>

#include "core/stream_field.h"
#include "core/streamable_list.h"
#include "core/string_ex.h"
#include "core/typed_stream.h"

namespace {

// The types whose value travels with them, and the ones a step keeps.
bool CarriesValue(VARTYPE vt) {
    return vt == VT_I4 || vt == VT_R8 || vt == VT_DATE || vt == VT_BSTR || vt == VT_BOOL || vt == VT_UI1;
}

// The value element of an argument whose type carries one, in either direction. A text read becomes a
// new BSTR (the empty text a null one).
void StreamValue(TTypedStream& stream, VARIANT& argument, bool bWrite) {
    switch (argument.vt) {
        case VT_I4:
            StreamField(stream, argument.lVal, bWrite, 0);
            break;
        case VT_R8:
            StreamField(stream, argument.dblVal, bWrite, 0);
            break;
        case VT_DATE:
            StreamField(stream, argument.date, bWrite, 0);
            break;
        case VT_BOOL:
            StreamField(stream, argument.boolVal, bWrite, 0);
            break;
        case VT_UI1:
            StreamField(stream, argument.bVal, bWrite, 0);
            break;
        case VT_BSTR: {
            BSTR& text = argument.bstrVal;
            TStringEx value(text, text ? SysStringLen(text) : 0);
            StreamField(stream, value, bWrite, 0);
            if (bWrite || value.GetLength() == 0) break;
            text = SysAllocStringLen(value, value.GetLength());
            if (!text) TTypedStream::ThrowUnreadable();
            break;
        }
        default:
            break;
    }
}

// The argument read, as a variant the caller owns; a type without a value element keeps its type with an
// empty (zero) value, so a reference or an interface read is a null one.
VARIANT ReadArgument(TTypedStream& stream) {
    VARTYPE vt = VT_EMPTY;
    StreamField(stream, vt, false, 0);
    VARIANT read;
    std::memset(&read, 0, sizeof read);  // every byte of the value: a pointer type reads as null
    read.vt = vt;
    if (CarriesValue(vt)) StreamValue(stream, read, false);
    return read;
}

bool SameArgument(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    switch (a.vt) {
        case VT_I4:
            return a.lVal == b.lVal;
        case VT_R8:
            return std::memcmp(&a.dblVal, &b.dblVal, sizeof a.dblVal) == 0;
        case VT_DATE:
            return std::memcmp(&a.date, &b.date, sizeof a.date) == 0;
        case VT_BSTR: {
            const UINT length = SysStringByteLen(a.bstrVal);
            return length == SysStringByteLen(b.bstrVal) &&
                   (length == 0 || std::memcmp(a.bstrVal, b.bstrVal, length) == 0);
        }
        case VT_BOOL:
            return a.boolVal == b.boolVal;
        case VT_UI1:
            return a.bVal == b.bVal;
        default:
            return true;
    }
}

}  // namespace

TScriptStep::TScriptStep() {
    for (VARIANT& argument : Arguments) VariantInit(&argument);
}

TScriptStep::TScriptStep(const TScriptStep& other) : TScriptStep() {
    *this = other;
}

TScriptStep::TScriptStep(TScriptStep&& other) noexcept : CommandId(other.CommandId) {
    for (uint32_t i = 0; i < kArguments; ++i) {
        Arguments[i] = other.Arguments[i];
        VariantInit(&other.Arguments[i]);
    }
}

TScriptStep& TScriptStep::operator=(const TScriptStep& other) {
    if (&other == this) return *this;
    CommandId = other.CommandId;
    for (uint32_t i = 0; i < kArguments; ++i) {
        VARIANT copy;
        VariantInit(&copy);
        const HRESULT copied = VariantCopy(&copy, &other.Arguments[i]);
        // A type outside the variant subset owns nothing here: its bits are the copy. A text without memory
        // for its copy leaves the argument empty.
        if (copied == DISP_E_BADVARTYPE) copy = other.Arguments[i];
        (void)VariantClear(&Arguments[i]);  // frees a text or a reference; other types own nothing
        Arguments[i] = copy;
    }
    return *this;
}

TScriptStep& TScriptStep::operator=(TScriptStep&& other) noexcept {
    if (&other == this) return *this;
    CommandId = other.CommandId;
    for (uint32_t i = 0; i < kArguments; ++i) {
        (void)VariantClear(&Arguments[i]);  // frees a text; any other type owns nothing
        Arguments[i] = other.Arguments[i];
        VariantInit(&other.Arguments[i]);
    }
    return *this;
}

TScriptStep::~TScriptStep() {
    for (VARIANT& argument : Arguments) (void)VariantClear(&argument);  // frees a text; nothing else is owned
}

void TScriptStep::Stream(TTypedStream& stream, bool bWrite) {
    if (bWrite) {
        StreamField(stream, CommandId, true, 0);
        int32_t count = kArguments;
        StreamField(stream, count, true, 0);
        for (VARIANT& argument : Arguments) {
            StreamField(stream, argument.vt, true, 0);
            StreamValue(stream, argument, true);  // writing only reads the argument
        }
        return;
    }
    TScriptStep read;
    StreamField(stream, read.CommandId, false, 0);
    int32_t count = 0;
    StreamField(stream, count, false, 0);
    if (count < 0 || count > static_cast<int32_t>(kArguments)) TTypedStream::ThrowUnreadable();
    for (int32_t i = 0; i < count; ++i) read.Arguments[i] = ReadArgument(stream);
    *this = std::move(read);
}

bool TScriptStep::operator==(const TScriptStep& other) const {
    if (CommandId != other.CommandId) return false;
    for (uint32_t i = 0; i < kArguments; ++i)
        if (!SameArgument(Arguments[i], other.Arguments[i])) return false;
    return true;
}

void StreamScriptSteps(TTypedStream& stream, TScriptSteps& steps, bool bWrite) {
    if (bWrite) {
        int32_t count = static_cast<int32_t>(steps.size());
        StreamCount(stream, count, true);
        for (TScriptStep& step : steps) step.Stream(stream, true);
        return;
    }
    steps.clear();
    try {
        (void)ReadCountedItems(stream, [&] {  // each step is complete or throws
            TScriptStep step;
            step.Stream(stream, false);
            steps.push_back(std::move(step));
            return true;
        });
    } catch (...) {
        steps.clear();
        throw;
    }
}
