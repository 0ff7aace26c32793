/*
 * Checks how MessageBoxW chooses an answer across policies and button sets, and checks the exact
 * line it logs. TearDown puts the policy back to 0, because it is process-wide and would otherwise
 * carry into later tests.
 */
#include "platform/user/message_box.h"

#include <gtest/gtest.h>

namespace {

class MessageBoxTest : public ::testing::Test {
protected:
    void TearDown() override { user::SetMessageBoxAnswer(0); }
};

// The first row shows that flags outside MB_TYPEMASK leave the choice alone; the IDYES row shows
// that a policy outside the box's buttons falls back to IDIGNORE.
TEST_F(MessageBoxTest, PolicyAnswersAmongTheBoxButtonsElseTheBoxGoesOn) {
    const struct {
        int policy;
        UINT type;
        int answer;
    } cases[] = {
        {0, MB_ABORTRETRYIGNORE | MB_ICONSTOP | MB_SYSTEMMODAL | MB_SETFOREGROUND | MB_SERVICE_NOTIFICATION,
         IDIGNORE},
        {IDABORT, MB_ABORTRETRYIGNORE, IDABORT},
        {IDRETRY, MB_ABORTRETRYIGNORE, IDRETRY},
        {IDIGNORE, MB_ABORTRETRYIGNORE, IDIGNORE},
        {IDYES, MB_ABORTRETRYIGNORE, IDIGNORE},  // not one of the box's buttons
        {0, MB_OK | MB_ICONERROR, IDOK},
        {IDABORT, MB_OK | MB_ICONERROR, IDOK},
        {IDCANCEL, MB_OKCANCEL, IDCANCEL},
        {IDNO, MB_YESNO, IDNO},
        {IDABORT, 0x0000000Fu, 0},  // unknown button set: the box cannot be shown
    };
    for (const auto& c : cases) {
        user::SetMessageBoxAnswer(c.policy);
        EXPECT_EQ(MessageBoxW(nullptr, u"text", u"caption", c.type), c.answer) << c.policy << " " << c.type;
    }
}

TEST_F(MessageBoxTest, LogsCaptionAndTextAsUtf8) {
    // Expects 0 from the first exchange only because TearDown reset the policy; setting it back to
    // 0 lets the box below answer by default.
    EXPECT_EQ(user::SetMessageBoxAnswer(IDRETRY), 0);
    EXPECT_EQ(user::SetMessageBoxAnswer(0), IDRETRY);
    ::testing::internal::CaptureStderr();
    // é goes out as the two UTF-8 bytes C3 A9 in the logged line.
    MessageBoxW(nullptr, u"No valid language resource dll found. \u00e9", u"Error", MB_OK | MB_ICONERROR);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "MessageBox: Error: No valid language resource dll found. \xc3\xa9\n");
}

}  // namespace
