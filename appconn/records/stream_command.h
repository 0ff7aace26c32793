// TStreamCommand (class id 74): a command to a playing archive stream (the argument of StreamCommand):
// its kind, the stream's GUID, a flag, a value and a 64-bit value. The kinds 1 to 9 are the archiver's;
// TArchiverProxy builds them (archiver_proxy.h). A record: its fields are the interface. One thread at a
// time.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/guid.h"
#include "core/streamable.h"

class TStreamCommand : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassStreamCommand;

    // Kind 0, the null GUID, every number 0.
    TStreamCommand() : TStreamable(kClassId) {}
    // LongValue 0.
    TStreamCommand(uint8_t kind, const GUID& guid, int32_t value, int32_t flag)
        : TStreamable(kClassId), Kind(kind), Guid(guid), Flag(flag), Value(value) {}
    // Kind 3, Flag 0, LongValue made of the two halves.
    TStreamCommand(const GUID& guid, int32_t value, uint32_t low, uint32_t high)
        : TStreamable(kClassId),
          Kind(3),
          Guid(guid),
          Value(value),
          LongValue(static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low)) {}
    TStreamCommand(const TStreamCommand& other) = default;
    TStreamCommand& operator=(const TStreamCommand& other) = default;
    ~TStreamCommand() override = default;

    // Guid (tag 8), Kind (tag 1), Flag (tag 3), Value (tag 3), LongValue (tag 7); flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

    uint8_t Kind = 0;
    TGuid Guid;
    int32_t Flag = 0;
    int32_t Value = 0;
    int64_t LongValue = 0;
};
