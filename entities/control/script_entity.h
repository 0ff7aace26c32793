// TScriptEntity (class id 26, entity type 21): a macro, as a network device: its steps (ScriptIL, each a
// command with up to four arguments, script_step.h) and the script component generated from them
// (ScriptCode: an XML text with a VBScript body that runs one step per call of its ExecuteNextStep).
// A script always counts as running; it supports actions 0x1001 to 0x1003 and raises event 0x40000515.
//
// Stream form of this level: this level's with-timestamps flag first, then ScriptCode (tag 15) and the
// step list (StreamScriptIL), each when present, then their timestamps in that order. Reading the steps
// replaces them. Merge order: ScriptCode, ScriptIL; merged steps are deep copies.
#pragma once

#include <cstdint>

#include "entities/control/script_step.h"
#include "entities/devices/network_device_entity.h"

class TScriptEntity : public TNetworkDeviceEntity {
public:
    static constexpr uint32_t kClassId = kClassScriptEntity;
    static constexpr uint32_t kEntityType = 21;
    static constexpr uint32_t kEventId = 0x40000515;
    static constexpr uint32_t kFirstActionId = 0x1001;
    static constexpr uint32_t kLastActionId = 0x1003;

    // No code, no steps, zero timestamps; none of this level's groups present.
    explicit TScriptEntity(const GUID& guid);
    ~TScriptEntity() override = default;

    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    uint32_t GetIsRunning() const override { return 1; }
    bool IsActionSupported(uint32_t actionId) const override;
    bool IsEventSupported(uint32_t eventId) const override { return eventId == kEventId; }
    // The three actions in order (value 0, no notes); true.
    bool EnumSupportedActions(TSupportedActionList& actions) const override;
    // kEventId; true.
    bool EnumSupportedEvents(TEventList& events) const override;
    bool CastTo(uint32_t classId, void** out) override;
    bool CopyFrom(const TEntity& src, bool bStampNow) override;
    uint32_t Reconcile(const TEntity& other, TEntity& reply) override;

    const TStringEx& GetScriptCode() const { return ScriptCode; }
    const TScriptSteps& GetScriptIL() const { return ScriptIL; }
    // Setters mark their group present; the timestamp is not touched. SetScriptIL takes copies.
    void SetScriptCode(const TStringEx& code);
    void SetScriptIL(const TScriptSteps& steps);
    // No steps; presence and timestamps stay.
    void ClearScriptIL() { ScriptIL.clear(); }
    // The step list's stream form (script_step.h); reading replaces the steps and throws on malformed
    // input. True.
    bool StreamScriptIL(TTypedStream& stream, bool bWrite);

    // Regenerates ScriptCode from the steps (empty without steps) and marks it present; its timestamp is
    // not touched. True.
    bool GenerateScriptCode();
    // The pieces of the generated text, each appended to text.
    static void WriteComponentHeader(TStringEx& text);
    static void WritePublicBlock(TStringEx& text);
    static void WriteScriptHead(TStringEx& text);
    // The Case block of step number n: the command of its CommandId (none past the table's last row) and
    // its arguments. A text argument becomes one VBScript string literal whatever it holds.
    static void WriteStepCase(TStringEx& text, int32_t n, const TScriptStep& step);
    static void WriteEventHandlers(TStringEx& text);

    const TDateTime& GetScriptCodeTimestamp() const { return ScriptCodeTimestamp; }
    const TDateTime& GetScriptILTimestamp() const { return ScriptILTimestamp; }
    void SetScriptCodeTimestamp(TDateTime t) { ScriptCodeTimestamp = t; }
    void SetScriptILTimestamp(TDateTime t) { ScriptILTimestamp = t; }

protected:
    TStringEx ScriptCode;
    TDateTime ScriptCodeTimestamp;
    TScriptSteps ScriptIL;
    TDateTime ScriptILTimestamp;

private:
    static const TFieldGroupLevel<TScriptEntity>& FieldGroups();
};
