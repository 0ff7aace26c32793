// VARIANT: clearing frees what it owns, copying copies it, types outside the subset are refused.
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include "platform/com/com_object.h"

namespace {

struct ICounted : IUnknown {};
const IID kCountedId = {0x1234, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
}  // namespace
VEXA_INTERFACE_ID(ICounted, kCountedId);
namespace {

class Counted final : public com::Object<ICounted> {
public:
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
    auto* counted = new Counted(alive);
    counted->AddRef();
    object.punkVal = counted;
    ASSERT_EQ(VariantCopy(&copy, &object), S_OK) << "copying over a text frees the text";
    EXPECT_EQ(VariantClear(&object), S_OK);
    EXPECT_EQ(alive, 1) << "the copy holds a reference";
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(alive, 0);

    VARIANT odd;
    VariantInit(&odd);
    odd.vt = 0x4000 | VT_I4;  // by reference: outside the subset
    EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&copy, &odd), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

}  // namespace
