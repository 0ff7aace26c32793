/*
 * Streams an application's script and keyboard status lists after the last-update time, each list
 * as a count followed by its records. Writing goes straight through the helpers below. Reading
 * builds the time and both lists in locals and assigns them only after all three were read, so a
 * failing read throws with the object untouched.
 */
#include "entities/applications/vm_stats.h"

#include <utility>

#include "core/stream_field.h"
#include "core/streamable_list.h"

namespace {

// The stream order differs from the struct's member order: CurrentStep goes before StartTime.
void StreamScript(TTypedStream& stream, TScriptStatus& status, bool bWrite) {
    StreamField(stream, status.ScriptID, bWrite, 0);
    StreamField(stream, status.CurrentStep, bWrite, 0);
    StreamField(stream, status.StartTime, bWrite, 0);
    StreamField(stream, status.InstanceID, bWrite, 0);
}

void StreamKeyboard(TTypedStream& stream, TKeyboardStatus& status, bool bWrite) {
    StreamField(stream, status.Guid, bWrite, 0);
    StreamField(stream, status.Connected, bWrite, 0);
    StreamField(stream, status.BytesReceived, bWrite, 0);
}

template <class Record>
void WriteRecords(TTypedStream& stream, std::vector<Record>& records,
                  void (*streamOne)(TTypedStream&, Record&, bool)) {
    // The vector's size is sent as a signed 32-bit count.
    int32_t count = static_cast<int32_t>(records.size());
    StreamCount(stream, count, true);
    for (Record& record : records) streamOne(stream, record, true);
}

// The records one by one: a hostile count costs only the bytes present before the stream runs out.
template <class Record>
std::vector<Record> ReadRecords(TTypedStream& stream, void (*streamOne)(TTypedStream&, Record&, bool)) {
    std::vector<Record> records;
    // ReadCountedItems calls the lambda once per counted record. Each record is read in full
    // before it is appended, so the vector grows only with records actually present.
    ReadCountedItems(stream, [&] {
        Record record;
        streamOne(stream, record, false);
        records.push_back(std::move(record));
        return true;
    });
    return records;
}

}  // namespace

bool TVMStats::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    if (bWrite) {
        StreamField(stream, LastUpdate, true, 0);
        WriteRecords(stream, ScriptStatus, &StreamScript);
        WriteRecords(stream, KeyboardStatus, &StreamKeyboard);
        return true;
    }
    TDateTime lastUpdate;
    StreamField(stream, lastUpdate, false, 0);
    ScriptList scripts = ReadRecords(stream, &StreamScript);
    KeyboardList keyboards = ReadRecords(stream, &StreamKeyboard);
    LastUpdate = lastUpdate;
    ScriptStatus = std::move(scripts);
    KeyboardStatus = std::move(keyboards);
    return true;
}

bool TVMStats::AddScriptStatus(const TScriptStatus& status) {
    ScriptStatus.push_back(status);
    return true;
}

bool TVMStats::AddKeyboardStatus(const TKeyboardStatus& status) {
    KeyboardStatus.push_back(status);
    return true;
}
