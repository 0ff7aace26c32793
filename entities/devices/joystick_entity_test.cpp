/*
 * Tests the joystick entity. A new one holds buttons 1 to 4 but streams only the network-device
 * part and this level's flag. Button indexes outside 1 to 4 are refused. The tests also check the
 * golden stream of a filled joystick and how its one group merges.
 */
#include "entities/devices/joystick_entity.h"

#include <gtest/gtest.h>

#include "entities/devices/device_entities_test_support.h"
#include "entities/entity_classes.h"

using namespace streamable_test;
using namespace device_test;

namespace {

class JoystickEntity : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterEntityClasses(); }
};

}  // namespace

TEST_F(JoystickEntity, NewJoystickHoldsButtonsOneToFourButStreamsNone) {
    const TJoystickEntity joystick(kGuidA);
    EXPECT_EQ(joystick.GetEntityType(), 10u);
    for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(joystick.GetButtons().GetButton(n), n);
    // The buttons group is absent on a new joystick, so at flag 0 only the network-device prefix
    // and this level's flag are written.
    EXPECT_EQ(Streamed(joystick, 0), Join({Streamed(TNetworkDeviceEntity(kGuidA, 10), 0), Hex("0C 00")}));
    // No device number is valid for a joystick.
    TJoystickEntity numbered(kGuidA);
    numbered.SetUniqueID(1, false);
    EXPECT_FALSE(numbered.IsUniqueIDValid());
}

TEST_F(JoystickEntity, ButtonsOutsideOneToFourAreRefused) {
    TJoystickButtons buttons(1, 2, 3, 4);
    // These values cover zero, one past the end, a negative value and the most negative int, which
    // would overflow if n - 1 were computed before the range check.
    for (int32_t n : {0, 5, -1, INT32_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(buttons.GetButton(n), 0);
        EXPECT_FALSE(buttons.SetButton(n, 9));
        EXPECT_EQ(buttons, TJoystickButtons(1, 2, 3, 4));
    }
    EXPECT_TRUE(buttons.SetButton(4, 0xFE));
    EXPECT_EQ(buttons.GetButton(4), 0xFE);
    // The default constructor zeroes every button, unlike the entity's own member, which starts at
    // 1, 2, 3, 4.
    EXPECT_EQ(TJoystickButtons(), TJoystickButtons(0, 0, 0, 0));
}

TEST_F(JoystickEntity, FullGoldenStream) {
    const TJoystickEntity joystick = Full<TJoystickEntity, FillJoystick>();
    // The network-device prefix is obtained by copying the joystick into its parent class and
    // streaming that.
    TNetworkDeviceEntity lower(kDeviceGuid);
    lower.CopyFrom(joystick, false);
    EXPECT_EQ(Streamed(joystick, 1),
              Join({Streamed(lower, 1), Hex("01 09 01 08 01 07 01 06  0C 01  07"), Ticks(Stamp(40))}));
    ExpectTravelsWhole(joystick);
}

TEST_F(JoystickEntity, MergeTable) {
    using E = TJoystickEntity;
    static const TGroupCase<E> groups[] = {
        {"Buttons", TFieldMask::kJoystickField,
         [](E& e, int n) { e.SetButtons(TJoystickButtons(5, 6, 7, static_cast<uint8_t>(8 + n))); },
         [](const E& e, int n) {
             return e.GetButtons() == TJoystickButtons(5, 6, 7, static_cast<uint8_t>(8 + n));
         },
         [](E& e, TDateTime t) { e.SetJoystickTimestamp(t); },
         [](const E& e) -> const TDateTime& { return e.GetJoystickTimestamp(); }},
    };
    ExpectMergeTable<E>(groups);
}
