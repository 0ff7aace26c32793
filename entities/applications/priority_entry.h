// TPriorityEntry: one directory server of the fail-over group's priority list (TPriorityListEntity).
#pragma once

#include <cstdint>
#include <vector>

#include "core/string_ex.h"
#include "core/typed_stream.h"

struct TPriorityEntry {
    static constexpr uint32_t kDefaultPort = 7999;

    TStringEx Name;  // the server's system ID
    TStringEx IP;
    uint32_t Port = kDefaultPort;
    uint32_t ConnectionType = 0;
    uint32_t Priority = 0;  // 0 marks the primary

    // Name and IP (tag 15 each), then Port, ConnectionType and Priority (tag 3 each). Reading replaces every
    // field; malformed input throws the stream's exception.
    void Stream(TTypedStream& stream, bool bWrite);
};

// The entries of a list, owned by value.
using TPriorityEntryList = std::vector<TPriorityEntry>;
