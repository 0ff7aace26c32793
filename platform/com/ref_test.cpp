/*
 * Checks com::Ref's ownership rules against a Probe that sets a flag when destroyed. Moves keep
 * exactly one reference. Attach takes a reference without adding one, and Detach hands it back.
 * PutVoid refills through an out-argument. Query answers S_OK, E_NOINTERFACE or E_POINTER.
 */
#include "platform/com/ref.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

struct IProbe : IUnknown {
    virtual int Value() = 0;
};
struct IOther : IUnknown {};
inline constexpr IID IID_IProbe = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
inline constexpr IID IID_IOther = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

}  // namespace

VEXA_INTERFACE_ID(IProbe, IID_IProbe);
VEXA_INTERFACE_ID(IOther, IID_IOther);

namespace {

class Probe final : public com::Object<IProbe> {
public:
    explicit Probe(bool& gone) : m_gone(gone) {}
    ~Probe() override { m_gone = true; }
    int Value() override { return 7; }

private:
    bool& m_gone;
};

// Adds a reference and returns what Release answers, so the result is the count held before the
// call; the expectations read it as the live count.
ULONG Count(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST(ComRef, HoldsOneReferenceThroughMovesAndReleasesItOnce) {
    bool gone = false;
    IProbe* raw = new Probe(gone);
    {
        com::Ref<IProbe> first(raw);  // a reference of its own
        EXPECT_EQ(Count(raw), 1u);
        com::Ref<IProbe> second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(Count(raw), 1u);
        com::Ref<IProbe> third;
        third = std::move(second);
        EXPECT_EQ(third->Value(), 7);
        EXPECT_EQ(Count(raw), 1u);
    }
    // third released the only reference; first and second were emptied by the moves, so their
    // destructors released nothing.
    EXPECT_TRUE(gone);
}

TEST(ComRef, AttachTakesOverDetachHandsOverPutRefills) {
    bool gone = false;
    IProbe* raw = new Probe(gone);
    // Attach adds no reference, so this AddRef is what leaves Count at 1 on the next check.
    raw->AddRef();  // the caller's reference
    com::Ref<IProbe> held;
    held.Attach(raw);
    EXPECT_EQ(Count(raw), 1u);
    IProbe* handed = held.Detach();
    EXPECT_FALSE(held);
    EXPECT_EQ(handed, raw);

    com::Ref<IUnknown> unknown;
    EXPECT_EQ(handed->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
    // unknown still holds the reference QueryInterface gave it, so dropping the detached one does
    // not destroy the object.
    handed->Release();
    EXPECT_FALSE(gone);

    com::Ref<IProbe> queried;
    EXPECT_EQ(unknown.Query(queried), S_OK);
    EXPECT_EQ(queried->Value(), 7);
    com::Ref<IOther> missing;
    EXPECT_EQ(unknown.Query(missing), E_NOINTERFACE);
    EXPECT_FALSE(missing);
    // Put empties queried before E_POINTER is returned, leaving unknown as the only holder until
    // Reset.
    EXPECT_EQ(com::Ref<IUnknown>().Query(queried), E_POINTER);
    EXPECT_FALSE(queried);  // Put released what it held
    unknown.Reset();
    EXPECT_TRUE(gone);
}

}  // namespace
