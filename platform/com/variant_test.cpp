// VARIANT: clearing frees what it owns (texts, interface references), copying copies it, doubles, dates
// and booleans copy as values, types outside the subset are refused. Leaks and double frees show up under
// the sanitizer build.
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/com_object.h"
#include "platform/com/safe_array.h"

namespace {

// Carries no methods of its own; it exists only to give Counted an interface with an IID of its
// own.
struct ICounted : IUnknown {};
const IID kCountedId = {0x1234, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
}  // namespace
VEXA_INTERFACE_ID(ICounted, kCountedId);
namespace {

class Counted final : public com::Object<ICounted> {
public:
    // alive counts the live objects, so the test sees each deletion when the last reference goes.
    explicit Counted(int& alive) : alive(alive) { ++alive; }
    ~Counted() override { --alive; }

private:
    int& alive;
};

TEST(Variant, ClearAndCopyOwnWhatTheyHold) {
    VARIANT text, copy;
    VariantInit(&text);
    VariantInit(&copy);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"value");
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    EXPECT_EQ(std::u16string(copy.bstrVal), u"value");
    EXPECT_EQ(VariantClear(&text), S_OK);
    EXPECT_EQ(text.vt, VT_EMPTY);
    EXPECT_EQ(std::u16string(copy.bstrVal), u"value");

    int alive = 0;
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_UNKNOWN;
    // object owns the one reference taken here. The copy adds a second, so each VariantClear drops
    // one, and the second clear brings alive back to 0.
    auto* counted = new Counted(alive);
    counted->AddRef();
    object.punkVal = counted;
    // copy still holds the text copied above; the sanitizer build would report it if VariantCopy
    // did not free it.
    ASSERT_EQ(VariantCopy(&copy, &object), S_OK) << "copying over a text frees the text";
    EXPECT_EQ(VariantClear(&object), S_OK);
    EXPECT_EQ(alive, 1) << "the copy holds a reference";
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(alive, 0);

    VARIANT odd;
    VariantInit(&odd);
    // VT_BYREF is offered only with VT_VARIANT, so a by-reference LONG is refused.
    odd.vt = 0x4000 | VT_I4;  // by reference: outside the subset
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
    // copy was cleared above and is VT_EMPTY, so only the source's tag causes the refusal.
    EXPECT_EQ(VariantCopy(&copy, &odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace

namespace {

// The VARIANT returned owns a new BSTR; the caller must clear it.
VARIANT Text(const WCHAR* text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    return v;
}

}  // namespace

TEST(Variant, CopyOfABstrIsItsOwnAndClearFreesIt) {
    VARIANT source = Text(u"camera \"A\"");
    // The text copy starts with is freed by the VariantCopy below.
    VARIANT copy = Text(u"overwritten: freed by the copy");
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    ASSERT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(SysStringLen(copy.bstrVal), SysStringLen(source.bstrVal));
    // Compares by byte length, so it also covers the quote characters inside the text.
    EXPECT_EQ(std::memcmp(copy.bstrVal, source.bstrVal, SysStringByteLen(source.bstrVal)), 0);
    // Writing into the copy leaves the source as it was, which shows the two texts are separate
    // buffers.
    copy.bstrVal[0] = u'C';
    EXPECT_EQ(source.bstrVal[0], u'c');

    // An embedded zero and an odd byte length survive the copy.
    VARIANT odd;
    VariantInit(&odd);
    odd.vt = VT_BSTR;
    // Three bytes with a zero in the middle, an odd byte length.
    odd.bstrVal = SysAllocStringByteLen("a\0b", 3);
    ASSERT_EQ(VariantCopy(&copy, &odd), S_OK);
    EXPECT_EQ(SysStringByteLen(copy.bstrVal), 3u);
    EXPECT_EQ(std::memcmp(copy.bstrVal, odd.bstrVal, 3), 0);

    // A null BSTR is the empty text and stays null.
    VARIANT empty;
    VariantInit(&empty);
    empty.vt = VT_BSTR;
    // The odd text copy held before is freed here.
    ASSERT_EQ(VariantCopy(&copy, &empty), S_OK);
    EXPECT_EQ(copy.vt, VT_BSTR);
    EXPECT_EQ(copy.bstrVal, nullptr);

    // Copying onto itself changes nothing.
    EXPECT_EQ(VariantCopy(&source, &source), S_OK);
    EXPECT_EQ(source.bstrVal[0], u'c');

    // Clearing the null BSTR in empty is also S_OK.
    for (VARIANT* v : {&source, &copy, &odd, &empty}) {
        EXPECT_EQ(VariantClear(v), S_OK);
        EXPECT_EQ(v->vt, VT_EMPTY);
    }
}

// Each case copies a plain value over a text, so the text must be freed and the value kept bit for
// bit.
TEST(Variant, ValueKindsCopyAsTheyAre) {
    struct Case {
        VARTYPE vt;
        void (*set)(VARIANT&);
        bool (*same)(const VARIANT&);
    };
    const Case cases[] = {
        {VT_R8, [](VARIANT& v) { v.dblVal = -2.5; }, [](const VARIANT& v) { return v.dblVal == -2.5; }},
        {VT_DATE, [](VARIANT& v) { v.date = 45000.75; }, [](const VARIANT& v) { return v.date == 45000.75; }},
        {VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; },
         [](const VARIANT& v) { return v.boolVal == VARIANT_TRUE; }},
    };
    for (const Case& c : cases) {
        // Failures are labelled with the VARTYPE number of the case.
        SCOPED_TRACE(c.vt);
        VARIANT source;
        VariantInit(&source);
        source.vt = c.vt;
        c.set(source);
        VARIANT copy = Text(u"replaced");
        ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
        EXPECT_EQ(copy.vt, c.vt);
        EXPECT_TRUE(c.same(copy));
        EXPECT_EQ(VariantClear(&copy), S_OK);
    }
}

TEST(Variant, ARefusedCopyKeepsTheTargetsText) {
    VARIANT target = Text(u"kept");
    VARIANT foreign;
    VariantInit(&foreign);
    // 9 is not among the tags the header declares, so it is outside the subset.
    foreign.vt = 9;  // outside the subset
    // VariantCopy checks both tags before it clears dst, so the target keeps its text.
    EXPECT_EQ(VariantCopy(&target, &foreign), DISP_E_BADVARTYPE);
    ASSERT_EQ(target.vt, VT_BSTR);
    // 8 bytes are the four UTF-16 characters of "kept".
    EXPECT_EQ(std::memcmp(target.bstrVal, u"kept", 8), 0);
    EXPECT_EQ(VariantClear(&target), S_OK);
}

TEST(Variant, ArrayElementsOwnTheirTexts) {
    // A vector of 2 VT_VARIANT elements with lower bound 0; index 1 is the second element.
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    ASSERT_NE(array, nullptr);
    VARIANT text = Text(u"element");
    LONG index = 1;
    ASSERT_EQ(SafeArrayPutElement(array, &index, &text), S_OK);
    EXPECT_EQ(VariantClear(&text), S_OK);  // the array holds a copy of its own
    VARIANT out;
    // out receives its own copy, which it must clear.
    ASSERT_EQ(SafeArrayGetElement(array, &index, &out), S_OK);
    ASSERT_EQ(out.vt, VT_BSTR);
    // 7 is the length of "element".
    EXPECT_EQ(SysStringLen(out.bstrVal), 7u);
    EXPECT_EQ(VariantClear(&out), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);  // frees the element's text
}
