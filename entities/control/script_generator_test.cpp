// The script component a macro generates: the whole text of a one-step macro, each argument's rendering,
// and text arguments that stay one string literal whatever they hold.
#include <gtest/gtest.h>

#include <string>

#include "entities/control/control_entities_test_support.h"
#include "platform/base/code_page.h"

using namespace control_test;

namespace {

std::string Utf8(const TStringEx& text) {
    // An empty text gives an empty string without calling the converter.
    return text.GetLength() ? text::Utf16ToUtf8(text) : std::string();
}

// The command line of one step: what follows the three tabs of its second line.
std::string CommandLine(const TScriptStep& step) {
    TStringEx text;
    // Numbering the step 1 keeps the case head fixed, so only the command and arguments remain
    // once the head and the trailing blank line are cut.
    TScriptEntity::WriteStepCase(text, 1, step);
    const std::string all = Utf8(text);
    const std::string head = "\t\tCase 1\r\n\t\t\t";
    EXPECT_EQ(all.substr(0, head.size()), head);
    EXPECT_EQ(all.substr(all.size() - 4), "\r\n\r\n");
    return all.substr(head.size(), all.size() - head.size() - 4);
}

// "m_iStepID =  3" has two spaces: the command text ends in one and the I4 rendering starts with
// one.
const char* const kOneStepScript =
    "<?xml version=\"1.0\"?>\r\n<component>\r\n<?component error=\"false\" debug=\"false\"?>\r\n"
    "<public>\r\n"
    "\t<method name=\"Initialize\">\r\n\t\t<PARAMETER name=\"in_VirtualMatrixSDK\"/>\r\n\t</method>\r\n\r\n"
    "\t<method name=\"Shutdown\">\r\n\t</method>\r\n\r\n"
    "\t<method name=\"ExecuteNextStep\">\r\n\t</method>\r\n\r\n"
    "\t<method name=\"OnEvent\">\r\n\t\t<PARAMETER name=\"EventID\"/>\r\n\t\t<PARAMETER "
    "name=\"SourceGuid\"/>\r\n"
    "\t\t<PARAMETER name=\"Param1\"/>\r\n\t\t<PARAMETER name=\"Notes\"/>\r\n\t\t<PARAMETER "
    "name=\"Custom\"/>\r\n"
    "\t</method>\r\n\r\n"
    "\t<method name=\"OnDoAction\">\r\n\t\t<PARAMETER name=\"EventID\"/>\r\n"
    "\t\t<PARAMETER name=\"EventSourceGuid\"/>\r\n\t\t<PARAMETER name=\"EventParam1\"/>\r\n"
    "\t\t<PARAMETER name=\"EventNotes\"/>\r\n\t\t<PARAMETER name=\"EventCustom\"/>\r\n"
    "\t\t<PARAMETER name=\"ActionID\"/>\r\n\t\t<PARAMETER name=\"ActionName\"/>\r\n"
    "\t\t<PARAMETER name=\"ActionParam1\"/>\r\n\t\t<PARAMETER name=\"ActionNotes\"/>\r\n"
    "\t\t<PARAMETER name=\"ActionCustom\"/>\r\n\t</method>\r\n\r\n"
    "\t<method name=\"Serial_OnConnect\">\r\n\t\t<PARAMETER name=\"Handle\"/>\r\n\t</method>\r\n\r\n"
    "\t<method name=\"Serial_OnDisconnect\">\r\n\t\t<PARAMETER name=\"Handle\"/>\r\n\t</method>\r\n\r\n"
    "\t<method name=\"Serial_OnData\">\r\n\t\t<PARAMETER name=\"Handle\"/>\r\n\t\t<PARAMETER "
    "name=\"Data\"/>\r\n"
    "\t</method>\r\n\r\n"
    "</public>\r\n\r\n"
    "<reference id=\"NorvaneConstant\" object=\"Norvane.NxUIProxy\"/>\r\n"
    "<script language=\"VBScript\">\r\n<![CDATA[\r\n\r\n"
    "Dim m_objVirtualMatrix\r\nDim m_iStepID\r\n\r\n"
    "Sub Initialize( in_VirtualMatrixSDK )\r\n\tSet m_objVirtualMatrix = in_VirtualMatrixSDK\r\n"
    "\tm_iStepID = 0\r\nEnd Sub\r\n\r\n"
    "Sub Shutdown()\r\n\tSet m_objVirtualMatrix = Nothing\r\nEnd Sub\r\n\r\n"
    "Sub ExecuteNextStep()\r\n\tOn Error Resume Next\r\n\tm_iStepID = m_iStepID + 1\r\n\tSelect Case "
    "m_iStepID\r\n"
    "\t\tCase 1\r\n\t\t\tm_iStepID =  3\r\n\r\n"
    "\t\tCase Else\r\n\t\t\tm_objVirtualMatrix.ScriptCompleted\r\n\r\n\tEnd Select\r\n"
    "\tIf ( Err.Number <> 0 ) Then\r\n"
    "\t\tm_objVirtualMatrix.LogError m_iStepID, Err.Number, Err.Description\r\n\tEnd If\r\n"
    "\tm_objVirtualMatrix.SetScriptCurrentStep m_iStepID\r\nEnd Sub\r\n"
    "\r\nSub OnEvent( EventID, SourceGuid, Param1, Notes, Custom)\r\nEnd Sub\r\n"
    "\r\nSub OnDoAction( EventID, EventSourceGuid, EventParam1, EventNotes, EventCustom, ActionID, "
    "ActionName, "
    "ActionParam1, ActionNotes, ActionCustom)\r\nEnd Sub\r\n"
    "\r\nSub Serial_OnConnect( Handle )\r\nEnd Sub\r\n"
    "\r\nSub Serial_OnDisconnect( Handle )\r\nEnd Sub\r\n"
    "\r\nSub Serial_OnData( Handle, Data )\r\nEnd Sub\r\n"
    "\r\n]]>\r\n</script>\r\n</component>";

}  // namespace

TEST(ScriptGenerator, OneStepGivesTheWholeComponent) {
    TScriptEntity script(kDeviceGuid);
    // Timestamp 5 is set here to show that generating never touches it.
    script.SetScriptCodeTimestamp(At(5));
    EXPECT_TRUE(script.GenerateScriptCode());
    // With no steps the code is empty, yet the group is still marked present.
    EXPECT_EQ(script.GetScriptCode().GetLength(), 0u);
    EXPECT_TRUE(script.GetFieldMask().HasScriptCodeField());

    script.SetScriptIL({Step(0, {I4(3)})});
    EXPECT_TRUE(script.GenerateScriptCode());
    EXPECT_EQ(Utf8(script.GetScriptCode()), kOneStepScript);
    EXPECT_EQ(script.GetScriptCodeTimestamp().ticks, 5);

    // Steps are numbered from 1 in list order.
    script.SetScriptIL({Step(1), Step(2, {I4(4)})});
    ASSERT_TRUE(script.GenerateScriptCode());
    const std::string code = Utf8(script.GetScriptCode());
    // Step 1 takes no arguments, so its line is the command alone; step 2 renders as "YieldControl
    // 4".
    EXPECT_NE(code.find("\t\tCase 1\r\n\t\t\tm_objVirtualMatrix.ScriptCompleted\r\n\r\n"
                        "\t\tCase 2\r\n\t\t\tm_objVirtualMatrix.YieldControl 4\r\n\r\n\t\tCase Else"),
              std::string::npos);
}

TEST(ScriptGenerator, ArgumentRenderings) {
    struct Case {
        const char* name;
        TScriptStep step;
        std::string line;
    };
    // Byte 4 lies past the four current objects and renders nothing but keeps its comma. Command
    // 24 lies past the 24 table rows (0 to 23), so only " 1" remains. A VT_EMPTY in slot 1 stops
    // rendering before slot 2. A double uses %f, giving six decimals.
    const Case cases[] = {
        {"byte names the current encoder, comma before the next", Step(6, {Byte(0), I4(2)}),
         "m_objVirtualMatrix.GotoPreset m_objVirtualMatrix.CurrentEncoder, 2"},
        {"a date renders as nothing but keeps its comma", Step(6, {Date(45000.5), I4(7)}),
         "m_objVirtualMatrix.GotoPreset, 7"},
        {"text after a byte", Step(11, {Byte(0), Text(u"t")}),
         "m_objVirtualMatrix.AddBookmark m_objVirtualMatrix.CurrentEncoder, \"t\""},
        {"false", Step(17, {Bool(VARIANT_FALSE)}), "m_objVirtualMatrix.FlipIOInverseDefault False"},
        {"any non-zero bool is true", Step(17, {Bool(1)}), "m_objVirtualMatrix.FlipIOInverseDefault True"},
        {"double with six decimals", Step(2, {R8(1.5)}), "m_objVirtualMatrix.YieldControl 1.500000"},
        {"the other current objects", Step(4, {Byte(1), Byte(2), Byte(3)}),
         "m_objVirtualMatrix.DisplayCamera m_objVirtualMatrix.CurrentDecoder, "
         "m_objVirtualMatrix.CurrentUserGuid, "
         "m_objVirtualMatrix.CurrentTile"},
        {"another byte names nothing", Step(4, {Byte(4), I4(1)}), "m_objVirtualMatrix.DisplayCamera, 1"},
        {"four arguments, no comma after the last", Step(3, {I4(-1), I4(2), I4(3), I4(4)}),
         "m_objVirtualMatrix.DisplaySequence -1, 2, 3, 4"},
        {"an empty argument ends them", Step(3, {I4(1), Of(VT_EMPTY), I4(3)}),
         "m_objVirtualMatrix.DisplaySequence 1"},
        {"the last row", Step(23, {Text(u"http://x.invalid/")}),
         "m_objVirtualMatrix.ShowUrl \"http://x.invalid/\""},
        {"past the table: no command", Step(24, {I4(1)}), " 1"},
        {"a null text is the empty literal", Step(14, {Text(nullptr)}),
         "m_objVirtualMatrix.SendMessage \"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommandLine(c.step), c.line);
    }
}

// A text argument can neither end its literal or its statement nor the CDATA section around the script.
TEST(ScriptGenerator, TextArgumentsStayOneLiteral) {
    struct Case {
        const WCHAR* text;
        std::string literal;
    };
    // Quotes are doubled, and CR and LF each become Chr(n) joined with an empty literal between
    // them. In "]]]>" the '>' follows a "]]" ending, so the split falls before it. A text shaped
    // like script and markup stays inside one literal. Characters above 0x7F pass through
    // unchanged and are compared as UTF-8.
    const Case cases[] = {
        {u"say \"hi\"", "\"say \"\"hi\"\"\""},
        {u"l1\r\nl2", "\"l1\" & Chr(13) & \"\" & Chr(10) & \"l2\""},
        {u"a]]>b", "\"a]]\" & \">b\""},
        {u"]]]>", "\"]]]\" & \">\""},
        {u"\"): CreateObject(\"WScript.Shell\").Run(\"x\") '\r\n]]></script>",
         "\"\"\"): CreateObject(\"\"WScript.Shell\"\").Run(\"\"x\"\") '\" & Chr(13) & \"\" & Chr(10) & "
         "\"]]\" & "
         "\"></script>\""},
        {u"tab\there", "\"tab\" & Chr(9) & \"here\""},
        {u"\u00e9t\u00e9 > 30\u00b0", "\"\xc3\xa9t\xc3\xa9 > 30\xc2\xb0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        EXPECT_EQ(CommandLine(Step(14, {Text(c.text)})), "m_objVirtualMatrix.SendMessage " + c.literal);
    }

    TScriptEntity script(kDeviceGuid);
    script.SetScriptIL({Step(14, {Text(u"x]]>\r\n")})});
    ASSERT_TRUE(script.GenerateScriptCode());
    const std::string code = Utf8(script.GetScriptCode());
    // Equal first and last positions mean "]]>" occurs exactly once, as the end of the component's
    // own CDATA section.
    EXPECT_EQ(code.find("]]>"), code.rfind("]]>"));  // the section's own end only
}
