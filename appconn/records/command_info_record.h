// TCommandInfoRecord: the record inside an application command of kind 3: a number, six texts and two
// dates, positional (the applications give them their meaning). One thread at a time.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/string_ex.h"

class TTypedStream;

class TCommandInfoRecord {
public:
    // Number 0, empty texts, both dates 2003-01-01 00:00:00.
    TCommandInfoRecord();
    TCommandInfoRecord(const TCommandInfoRecord& other) = default;
    TCommandInfoRecord& operator=(const TCommandInfoRecord& other) = default;
    virtual ~TCommandInfoRecord() = default;

    // Number (tag 3), Text1 to Text6 (tag 15 each, in that order), Date1 (tag 7), Date2 (tag 7).
    // Flags unused; true.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

    int32_t Number = 0;
    TStringEx Text1;
    TStringEx Text2;
    TStringEx Text3;
    TDateTime Date1;
    TDateTime Date2;
    TStringEx Text4;
    TStringEx Text5;
    TStringEx Text6;
};
