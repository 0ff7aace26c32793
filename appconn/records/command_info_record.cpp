/*
 * Streams the command info record in one fixed order for both directions: the number, six texts,
 * then the two dates, which default to 2003-01-01.
 */
#include "appconn/records/command_info_record.h"

#include "appconn/records/record_elements.h"

TCommandInfoRecord::TCommandInfoRecord() : Date1(2003, 1, 1), Date2(2003, 1, 1) {}

bool TCommandInfoRecord::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamTag3(stream, Number, bWrite);
    for (TStringEx* text : {&Text1, &Text2, &Text3, &Text4, &Text5, &Text6})
        StreamField(stream, *text, bWrite, 0);
    StreamField(stream, Date1, bWrite, 0);
    StreamField(stream, Date2, bWrite, 0);
    return true;
}
