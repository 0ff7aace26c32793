// The script component a macro's steps generate: an XML text with a VBScript body in a CDATA section. The
// command table and the fixed fragments are data; the text is an output format and stays byte for byte,
// except that a step's text argument is always written as one string literal (see AppendTextLiteral).
#include <iterator>
#include <string>

#include "entities/control/script_entity.h"

namespace {

// One row per command, indexed by CommandId: the VBScript the step runs, the kinds of its arguments
// (0: none) and the string resources that describe it (0: none; the texts lie in a resource library).
struct TScriptCommand {
    uint32_t id;
    const char* text;
    uint32_t argumentKinds[4];
    uint32_t textIds[5];
};

constexpr TScriptCommand kCommands[] = {
    {0, "m_iStepID = ", {1, 0, 0, 0}, {42106, 42107, 0, 0, 0}},
    {1, "m_objVirtualMatrix.ScriptCompleted", {0, 0, 0, 0}, {42108, 0, 0, 0, 0}},
    {2, "m_objVirtualMatrix.YieldControl", {1, 0, 0, 0}, {42109, 42110, 0, 0, 0}},
    {3, "m_objVirtualMatrix.DisplaySequence", {6, 3, 18, 0}, {42111, 42112, 42113, 42301, 0}},
    {4, "m_objVirtualMatrix.DisplayCamera", {2, 3, 18, 0}, {42211, 42212, 42213, 42301, 0}},
    {5, "m_objVirtualMatrix.SetAuxState", {2, 1, 8, 0}, {40763, 42215, 42216, 42217, 0}},
    {6, "m_objVirtualMatrix.GotoPreset", {2, 1, 0, 0}, {40065, 42219, 42220, 0, 0}},
    {7, "m_objVirtualMatrix.SetPattern", {2, 1, 8, 0}, {40765, 42225, 42226, 42257, 0}},
    {8, "m_objVirtualMatrix.RunScript", {7, 0, 0, 0}, {42227, 42228, 0, 0, 0}},
    {9, "m_objVirtualMatrix.StartRecording", {2, 0, 0, 0}, {40062, 42230, 0, 0, 0}},
    {10, "m_objVirtualMatrix.StopRecording", {2, 0, 0, 0}, {40063, 42232, 0, 0, 0}},
    {11, "m_objVirtualMatrix.AddBookmark", {2, 11, 0, 0}, {40064, 42234, 42235, 0, 0}},
    {12, "m_objVirtualMatrix.Connect", {15, 16, 0, 0}, {42236, 42237, 42238, 0, 0}},
    {13, "m_objVirtualMatrix.Disconnect", {15, 16, 0, 0}, {42239, 42240, 42241, 0, 0}},
    {14, "m_objVirtualMatrix.SendMessage", {13, 11, 0, 0}, {40067, 42243, 42244, 0, 0}},
    {15, "m_objVirtualMatrix.SendAlertSound", {13, 11, 0, 0}, {40068, 42246, 42247, 0, 0}},
    {16, "m_objVirtualMatrix.SendEmail", {13, 11, 0, 0}, {41393, 42249, 42250, 0, 0}},
    {17, "m_objVirtualMatrix.FlipIOInverseDefault", {5, 0, 0, 0}, {42151, 42252, 0, 0, 0}},
    {18, "m_objVirtualMatrix.FlipIODefault", {5, 0, 0, 0}, {42152, 42253, 0, 0, 0}},
    {19, "m_objVirtualMatrix.BoostManualRecordingQuality", {2, 0, 0, 0}, {41965, 42254, 0, 0, 0}},
    {20, "m_objVirtualMatrix.BoostMotionRecordingQuality", {2, 0, 0, 0}, {41969, 42255, 0, 0, 0}},
    {21, "m_objVirtualMatrix.RecordingQualityAsSchedule", {2, 0, 0, 0}, {41967, 42256, 0, 0, 0}},
    {22, "m_objVirtualMatrix.ShowMap", {17, 3, 18, 0}, {41158, 42547, 42548, 42301, 0}},
    {23, "m_objVirtualMatrix.ShowUrl", {11, 3, 18, 0}, {42652, 42656, 42548, 42301, 0}},
};

// What a VT_UI1 argument names, by its byte; other bytes name nothing.
constexpr const char* kCurrentObjects[] = {
    " m_objVirtualMatrix.CurrentEncoder",
    " m_objVirtualMatrix.CurrentDecoder",
    " m_objVirtualMatrix.CurrentUserGuid",
    " m_objVirtualMatrix.CurrentTile",
};

constexpr const char* kComponentHeader =
    "<?xml version=\"1.0\"?>\r\n<component>\r\n<?component error=\"false\" debug=\"false\"?>\r\n";

constexpr const char* kPublicBlock[] = {
    "<public>\r\n",
    "\t<method name=\"Initialize\">\r\n\t\t<PARAMETER name=\"in_VirtualMatrixSDK\"/>\r\n\t</method>\r\n\r\n",
    "\t<method name=\"Shutdown\">\r\n\t</method>\r\n\r\n",
    "\t<method name=\"ExecuteNextStep\">\r\n\t</method>\r\n\r\n",
    "\t<method name=\"OnEvent\">\r\n\t\t<PARAMETER name=\"EventID\"/>\r\n\t\t<PARAMETER "
    "name=\"SourceGuid\"/>\r\n"
    "\t\t<PARAMETER name=\"Param1\"/>\r\n\t\t<PARAMETER name=\"Notes\"/>\r\n\t\t<PARAMETER "
    "name=\"Custom\"/>\r\n"
    "\t</method>\r\n\r\n",
    "\t<method name=\"OnDoAction\">\r\n\t\t<PARAMETER name=\"EventID\"/>\r\n\t\t<PARAMETER "
    "name=\"EventSourceGuid\"/>\r\n"
    "\t\t<PARAMETER name=\"EventParam1\"/>\r\n\t\t<PARAMETER name=\"EventNotes\"/>\r\n"
    "\t\t<PARAMETER name=\"EventCustom\"/>\r\n\t\t<PARAMETER name=\"ActionID\"/>\r\n"
    "\t\t<PARAMETER name=\"ActionName\"/>\r\n\t\t<PARAMETER name=\"ActionParam1\"/>\r\n"
    "\t\t<PARAMETER name=\"ActionNotes\"/>\r\n\t\t<PARAMETER name=\"ActionCustom\"/>\r\n\t</method>\r\n\r\n",
    "\t<method name=\"Serial_OnConnect\">\r\n\t\t<PARAMETER name=\"Handle\"/>\r\n\t</method>\r\n\r\n",
    "\t<method name=\"Serial_OnDisconnect\">\r\n\t\t<PARAMETER name=\"Handle\"/>\r\n\t</method>\r\n\r\n",
    "\t<method name=\"Serial_OnData\">\r\n\t\t<PARAMETER name=\"Handle\"/>\r\n\t\t<PARAMETER "
    "name=\"Data\"/>\r\n"
    "\t</method>\r\n\r\n",
    "</public>\r\n\r\n",
};

constexpr const char* kScriptHead[] = {
    "<reference id=\"NorvaneConstant\" object=\"Norvane.NxUIProxy\"/>\r\n",
    "<script language=\"VBScript\">\r\n<![CDATA[\r\n\r\n",
    "Dim m_objVirtualMatrix\r\nDim m_iStepID\r\n\r\n",
    "Sub Initialize( in_VirtualMatrixSDK )\r\n\tSet m_objVirtualMatrix = in_VirtualMatrixSDK\r\n\tm_iStepID "
    "= 0\r\n"
    "End Sub\r\n\r\n",
    "Sub Shutdown()\r\n\tSet m_objVirtualMatrix = Nothing\r\nEnd Sub\r\n\r\n",
};

constexpr const char* kStepsBegin =
    "Sub ExecuteNextStep()\r\n\tOn Error Resume Next\r\n\tm_iStepID = m_iStepID + 1\r\n\tSelect Case "
    "m_iStepID\r\n";
constexpr const char* kStepsEnd[] = {
    "\t\tCase Else\r\n\t\t\tm_objVirtualMatrix.ScriptCompleted\r\n\r\n\tEnd Select\r\n",
    "\tIf ( Err.Number <> 0 ) Then\r\n\t\tm_objVirtualMatrix.LogError m_iStepID, Err.Number, "
    "Err.Description\r\n"
    "\tEnd If\r\n",
    "\tm_objVirtualMatrix.SetScriptCurrentStep m_iStepID\r\nEnd Sub\r\n",
};

// The empty subs, each followed by "End Sub"; then the end of the script and the component.
constexpr const char* kEventHandlers[] = {
    "\r\nSub OnEvent( EventID, SourceGuid, Param1, Notes, Custom)\r\n",
    "\r\nSub OnDoAction( EventID, EventSourceGuid, EventParam1, EventNotes, EventCustom, ActionID, "
    "ActionName, "
    "ActionParam1, ActionNotes, ActionCustom)\r\n",
    "\r\nSub Serial_OnConnect( Handle )\r\n",
    "\r\nSub Serial_OnDisconnect( Handle )\r\n",
    "\r\nSub Serial_OnData( Handle, Data )\r\n",
};
constexpr const char* kEndSub = "End Sub\r\n";
constexpr const char* kComponentEnd = "\r\n]]>\r\n</script>\r\n</component>";

template <size_t N>
void AppendAll(TStringEx& text, const char* const (&fragments)[N]) {
    for (const char* fragment : fragments) text += fragment;
}

// A text as one VBScript string literal: a quote is doubled, a control character is joined in as
// " & Chr(n) & " (a line end would end the statement), and "]]>" is broken as "]]" & ">" (it would end the
// CDATA section). A null text is "". Whatever a step's text holds, it stays data.
void AppendTextLiteral(TStringEx& text, BSTR value) {
    std::u16string literal = u"\"";
    const UINT length = value ? SysStringLen(value) : 0;
    for (UINT i = 0; i < length; ++i) {
        const char16_t c = value[i];
        if (c < 0x20 || c == 0x7F) {
            TStringEx code;
            TStringEx::Format(code, u"\" & Chr(%d) & \"", static_cast<int32_t>(c));
            literal += static_cast<const WCHAR*>(code);
        } else if (c == u'"') {
            literal += u"\"\"";
        } else if (c == u'>' && literal.ends_with(u"]]")) {
            literal += u"\" & \">";
        } else {
            literal += c;
        }
    }
    literal += u"\"";
    text += literal.c_str();
}

void AppendArgument(TStringEx& text, const VARIANT& argument) {
    TStringEx rendered;
    switch (argument.vt) {
        case VT_I4:
            TStringEx::Format(rendered, u" %d", static_cast<int32_t>(argument.lVal));
            break;
        case VT_R8:
            TStringEx::Format(rendered, u" %f", argument.dblVal);
            break;
        case VT_BSTR:
            text += u" ";
            AppendTextLiteral(text, argument.bstrVal);
            return;
        case VT_BOOL:
            text += argument.boolVal != 0 ? " True" : " False";
            return;
        case VT_UI1:
            if (argument.bVal < std::size(kCurrentObjects)) text += kCurrentObjects[argument.bVal];
            return;
        default:  // VT_DATE and VT_EMPTY included: nothing
            return;
    }
    text += static_cast<const WCHAR*>(rendered);
}

}  // namespace

void TScriptEntity::WriteComponentHeader(TStringEx& text) {
    text += kComponentHeader;
}

void TScriptEntity::WritePublicBlock(TStringEx& text) {
    AppendAll(text, kPublicBlock);
}

void TScriptEntity::WriteScriptHead(TStringEx& text) {
    AppendAll(text, kScriptHead);
}

void TScriptEntity::WriteStepCase(TStringEx& text, int32_t n, const TScriptStep& step) {
    TStringEx caseLine;
    TStringEx::Format(caseLine, u"\t\tCase %d\r\n\t\t\t", n);
    text += static_cast<const WCHAR*>(caseLine);
    if (step.CommandId < std::size(kCommands)) text += kCommands[step.CommandId].text;
    // The separator depends on the next argument's type only: an argument that renders as nothing still
    // gets its comma.
    for (uint32_t i = 0; i < TScriptStep::kArguments; ++i) {
        AppendArgument(text, step.Arguments[i]);
        if (i + 1 == TScriptStep::kArguments || step.Arguments[i + 1].vt == VT_EMPTY) break;
        text += ",";
    }
    text += "\r\n\r\n";
}

void TScriptEntity::WriteEventHandlers(TStringEx& text) {
    for (const char* handler : kEventHandlers) {
        text += handler;
        text += kEndSub;
    }
    text += kComponentEnd;
}

bool TScriptEntity::GenerateScriptCode() {
    TStringEx code;
    if (!ScriptIL.empty()) {
        WriteComponentHeader(code);
        WritePublicBlock(code);
        WriteScriptHead(code);
        code += kStepsBegin;
        int32_t n = 0;
        for (const TScriptStep& step : ScriptIL) WriteStepCase(code, ++n, step);
        AppendAll(code, kStepsEnd);
        WriteEventHandlers(code);
    }
    ScriptCode = code;
    GetFieldMask().SetScriptCodeField(true);
    return true;
}
