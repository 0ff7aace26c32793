// The application commands of kinds 1 to 14 (kind 0 is TAppCommand itself, app_command.h). Each sets its
// kind and default code at construction and adds the fields listed, in that order; its own part of the
// body follows the base part in the order given with each class. Codes are not unique to kinds (1 and 2
// share 19). Commands are records: their fields are the interface. One thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "appconn/records/app_command.h"
#include "appconn/records/command_info_record.h"
#include "core/guid.h"
#include "core/guid_list.h"
#include "entities/applications/user_privileges.h"
#include "entities/values/event_action_record.h"

// Kind 1: Guid2 (tag 8), ByteValue (tag 1).
class TGuidByteCommand : public TAppCommandKind<TGuidByteCommand, 1, 19> {
public:
    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TGuidByteCommand& other);

    GUID Guid2 = GUID_NULL;
    uint8_t ByteValue = 0;
};

// Kind 2: ShortValue (tag 2), Guid2 (tag 8), Guid3 (tag 8).
class TShortGuidsCommand : public TAppCommandKind<TShortGuidsCommand, 2, 19> {
public:
    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TShortGuidsCommand& other);

    int16_t ShortValue = 0;
    TGuid Guid2;
    TGuid Guid3;
};

// Kind 3: Info's body, then Mask, a user's privilege bits, in TUserPrivileges' form: its bit count (tag 3)
// and, when that is above 0, its bytes (tag 11). A buffer shorter than the count fills the mask from its
// first byte and leaves the rest zero; a count whose bytes are more than remain of the message is refused
// before anything is allocated.
class TInfoRecordCommand : public TAppCommandKind<TInfoRecordCommand, 3, 12> {
public:
    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TInfoRecordCommand& other);

    TCommandInfoRecord Info;
    TUserPrivileges Mask;

private:
    void ReadMask(TTypedStream& stream);
};

// Kind 4: Value1 (tag 3), Value2 (tag 3), Guid2 (tag 8).
class TValuesGuidCommand : public TAppCommandKind<TValuesGuidCommand, 4, 25> {
public:
    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TValuesGuidCommand& other);

    int32_t Value1 = 0;
    int32_t Value2 = 0;
    TGuid Guid2;
};

// Kind 5: Value1 to Value4 (tag 6 each).
class TFourDwordCommand : public TAppCommandKind<TFourDwordCommand, 5, 9> {
public:
    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TFourDwordCommand& other);

    uint32_t Value1 = 0;
    uint32_t Value2 = 0;
    uint32_t Value3 = 0;
    uint32_t Value4 = 0;
};

// Kinds 6 and 7: the base part only.
class TPlainCommand6 : public TAppCommandKind<TPlainCommand6, 6, 27> {
public:
    void StreamOwn(TTypedStream&, bool) {}
    void AssignOwn(const TPlainCommand6&) {}
};

class TPlainCommand7 : public TAppCommandKind<TPlainCommand7, 7, 28> {
public:
    void StreamOwn(TTypedStream&, bool) {}
    void AssignOwn(const TPlainCommand7&) {}
};

// Kind 8: Value (tag 3).
class TIntCommand : public TAppCommandKind<TIntCommand, 8, 35> {
public:
    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TIntCommand& other);

    int32_t Value = 0;
};

// Kind 9: Guid2 (tag 8), Value1 (tag 3), Value2 (tag 6).
class TGuidIntCommand : public TAppCommandKind<TGuidIntCommand, 9, 36> {
public:
    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TGuidIntCommand& other);

    TGuid Guid2;
    int32_t Value1 = 0;
    uint32_t Value2 = 0;
};

// Kind 10: Value (tag 6).
class TDwordCommand : public TAppCommandKind<TDwordCommand, 10, 37> {
public:
    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TDwordCommand& other);

    uint32_t Value = 0;
};

// Kind 11: Value (tag 6), Guid2 (tag 8), Guid3 (tag 8).
class TDwordGuidsCommand : public TAppCommandKind<TDwordGuidsCommand, 11, 38> {
public:
    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TDwordGuidsCommand& other);

    GUID Guid2 = GUID_NULL;
    GUID Guid3 = GUID_NULL;
    uint32_t Value = 0;
};

// Kind 12: Value1 (tag 6), Value2 (tag 3), Value3 (tag 3), Guid2 to Guid5 (tag 8 each), Event's body,
// Action's body.
class TEventActionCommand : public TAppCommandKind<TEventActionCommand, 12, 39> {
public:
    TEventActionCommand();

    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TEventActionCommand& other);

    TGuid Guid2;
    uint32_t Value1 = 0;
    TGuid Guid3;
    TGuid Guid4;
    TGuid Guid5;
    int32_t Value2 = -1;
    int32_t Value3 = -1;
    // Id 0x40000000, the null GUID, value 0, no note.
    TEventDescriptor Event;
    TEventActionRecord Action;
};

// Kind 13: Value (tag 6), Guid2 (tag 8).
class TDwordGuidCommand : public TAppCommandKind<TDwordGuidCommand, 13, 42> {
public:
    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TDwordGuidCommand& other);

    GUID Guid2 = GUID_NULL;
    uint32_t Value = 0;
};

// Kind 14: Guids' body (count, then each GUID), Flag (tag 12).
class TGuidListCommand : public TAppCommandKind<TGuidListCommand, 14, 46> {
public:
    void StreamOwn(TTypedStream& stream, bool bWrite);
    void AssignOwn(const TGuidListCommand& other);

    TGuidList Guids;
    bool Flag = false;
};
