#include "core/typed_value_variable.h"

#include <cstring>
#include <new>

#include "core/string_ex.h"

namespace {

constexpr OLECHAR kEmptyText[] = u"";

}  // namespace

TAnsiStringValue::TAnsiStringValue(const char* text)
    : TOwnedBufferValue(text, text ? static_cast<uint32_t>(std::strlen(text) + 1) : 0) {}

TByteBufferValue::TByteBufferValue(const void* bytes, uint32_t count)
    : TOwnedBufferValue(bytes, bytes ? count : 0) {}

TBstrValue::TBstrValue() : TTypedValue(kTagBstr, nullptr, 0) {}

TBstrValue::TBstrValue(BSTR text)
    : TTypedValue(kTagBstr, text ? text : const_cast<OLECHAR*>(kEmptyText), 2 * SysStringLen(text) + 2) {}

TBstrValue::~TBstrValue() = default;

void TBstrValue::SetSize(uint32_t n) {
    // The writer's terminator lands in the terminator place of the new BSTR instead of becoming a character.
    const bool terminated = n >= 2 && n % 2 == 0;
    own.Attach(SysAllocStringByteLen(nullptr, terminated ? n - 2 : n));
    if (!own) throw std::bad_alloc();
    size = n;
}

void TBstrValue::AfterRead() {
    if (size < 2 || size % 2) return;
    const uint32_t characters = size / 2;
    if (own.get()[characters - 1] == 0) return;
    // The writer sent no terminator: keep its last character too.
    BSTR whole = SysAllocStringLen(own.get(), characters);
    if (!whole) throw std::bad_alloc();
    own.Attach(whole);
}

BSTR TBstrValue::Detach() {
    return own.Detach();
}

TWideStringValue::TWideStringValue(TStringEx& text) : TTypedValue(kTagWideText, nullptr, 0), bound(&text) {
    const unsigned length = text.GetLength();
    if (length) {
        data = text.GetBuffer();
        size = 2 * length;
    }
}

void TWideStringValue::SetSize(uint32_t n) {
    size = n;
    data = nullptr;
    if (!n) {
        bound->Empty();
        return;
    }
    // Room for every byte announced, an odd one included, and the terminator.
    bound->Allocate(n / 2 + 1);
    data = bound->GetBuffer();
}

void TWideStringValue::AfterRead() {
    if (size) bound->GetBuffer()[size / 2] = 0;
}
