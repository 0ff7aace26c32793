// TVMStats: the state of an application's running scripts and connected keyboards (the application's
// VMStats group). A value member without class id. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "core/date_time.h"
#include "core/guid.h"

class TTypedStream;

// One running script.
struct TScriptStatus {
    bool operator==(const TScriptStatus&) const = default;

    uint32_t ScriptID = 0;
    TDateTime StartTime;
    uint32_t CurrentStep = 0;
    uint32_t InstanceID = 0;
};

// One keyboard entity and its connection.
struct TKeyboardStatus {
    bool operator==(const TKeyboardStatus&) const = default;

    TGuid Guid;
    // Used as a boolean.
    int32_t Connected = 0;
    uint32_t BytesReceived = 0;
};

class TVMStats {
public:
    using ScriptList = std::vector<TScriptStatus>;
    using KeyboardList = std::vector<TKeyboardStatus>;

    // LastUpdate; the script count (tag 6) and per script ScriptID, CurrentStep, StartTime, InstanceID;
    // the keyboard count (tag 6) and per keyboard Guid, Connected (tag 6), BytesReceived (tag 3). Flags
    // unused; true.
    //
    // Reading replaces both lists (a count of 0 or less reads none). A count is never trusted: records are
    // read one by one, and a read that fails throws the stream's exception with the object unchanged.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    bool operator==(const TVMStats&) const = default;

    const TDateTime& GetLastUpdate() const { return LastUpdate; }
    void SetLastUpdate(const TDateTime& lastUpdate) { LastUpdate = lastUpdate; }
    const ScriptList& GetScriptStatus() const { return ScriptStatus; }
    const KeyboardList& GetKeyboardStatus() const { return KeyboardStatus; }
    void SetScriptStatus(const ScriptList& list) { ScriptStatus = list; }
    void SetKeyboardStatus(const KeyboardList& list) { KeyboardStatus = list; }
    // Appends a copy; true.
    bool AddScriptStatus(const TScriptStatus& status);
    bool AddKeyboardStatus(const TKeyboardStatus& status);
    void ClearScriptStatus() { ScriptStatus.clear(); }
    void ClearKeyboardStatus() { KeyboardStatus.clear(); }

private:
    TDateTime LastUpdate;
    ScriptList ScriptStatus;
    KeyboardList KeyboardStatus;
};
