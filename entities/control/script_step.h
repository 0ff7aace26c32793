// TScriptStep: one step of a macro: a row of the script command table and up to four arguments, used
// from the first; the first VT_EMPTY argument ends them. Arguments are VARIANTs of the types a macro
// uses (VT_I4, VT_R8, VT_DATE, VT_BSTR, VT_BOOL, VT_UI1); a VT_BSTR argument owns its text, so copies are
// deep and each step frees its own texts.
//
// The step list's stream form (what a script entity streams and stores as "ScriptIL"): the step count
// (tag 6), then per step its CommandId (tag 3), its argument count (tag 6; always 4 written) and per
// argument its VARTYPE (tag 2) followed by a value for VT_I4 (tag 6), VT_R8 and VT_DATE (tag 14), VT_BSTR
// (tag 15, the text without terminator; a null BSTR as the empty text), VT_BOOL (tag 5) and VT_UI1
// (tag 1); any other type travels without a value.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/com/variant.h"

class TTypedStream;

class TScriptStep {
public:
    static constexpr uint32_t kArguments = 4;

    // CommandId 0, four VT_EMPTY arguments.
    TScriptStep();
    TScriptStep(const TScriptStep& other);
    TScriptStep(TScriptStep&& other) noexcept;
    TScriptStep& operator=(const TScriptStep& other);
    TScriptStep& operator=(TScriptStep&& other) noexcept;
    ~TScriptStep();

    // Writes or reads one step. A read argument count outside 0 to 4 is refused (the typed stream's
    // unreadable-element exception); arguments past the count read stay VT_EMPTY, and an argument of a
    // type that travels without a value keeps its type with an empty value (a reference or an interface
    // reads as a null one). A read text becomes a new BSTR (the empty text a null one). A failed read
    // leaves the step as it was.
    void Stream(TTypedStream& stream, bool bWrite);

    // Same command and, argument by argument, same type and value (texts by content, null equal to empty).
    bool operator==(const TScriptStep& other) const;

    uint32_t CommandId = 0;
    VARIANT Arguments[kArguments];
};

using TScriptSteps = std::vector<TScriptStep>;

// The step list's stream form. Reading replaces the steps: they are read one by one, so a hostile count
// costs only the bytes present; a read that fails leaves the list empty and passes the exception on.
void StreamScriptSteps(TTypedStream& stream, TScriptSteps& steps, bool bWrite);
