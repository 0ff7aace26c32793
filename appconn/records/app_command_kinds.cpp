/*
 * Gives each command kind its own body layout and its own field copy. StreamOwn writes or reads
 * the kind's fields after the base part, in one fixed order for both directions, and AssignOwn
 * copies them from a command of the same kind. Most fields are single tagged elements. Kind 3's
 * privilege mask has its own read path, which bounds the bit count by the bytes left and copies
 * what the buffer holds. Kinds 12 and 14 hand part of their body to their records' and list's own
 * Stream.
 */
#include "appconn/records/app_command_kinds.h"

#include <algorithm>

#include "appconn/records/record_elements.h"
#include "core/stream_field.h"
#include "core/typed_value_variable.h"

void TGuidByteCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    StreamField(stream, Guid2, bWrite, 0);
    StreamField(stream, ByteValue, bWrite, 0);
}

void TGuidByteCommand::AssignOwn(const TGuidByteCommand& other) {
    Guid2 = other.Guid2;
    ByteValue = other.ByteValue;
}

void TShortGuidsCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    StreamTag2(stream, ShortValue, bWrite);
    StreamField(stream, Guid2, bWrite, 0);
    StreamField(stream, Guid3, bWrite, 0);
}

void TShortGuidsCommand::AssignOwn(const TShortGuidsCommand& other) {
    ShortValue = other.ShortValue;
    Guid2 = other.Guid2;
    Guid3 = other.Guid3;
}

void TInfoRecordCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    // The mask is written by its own Stream but read by ReadMask, so the two must agree on the
    // bytes: the count first, then a buffer only when the count is above 0, as the golden bytes of
    // a kind-3 command with no bits show.
    Info.Stream(stream, bWrite, 0);
    if (bWrite) {
        Mask.Stream(stream, true, 0);
        return;
    }
    ReadMask(stream);
}

void TInfoRecordCommand::ReadMask(TTypedStream& stream) {
    // When the count read equals the mask's current count, the mask is not reallocated, and any
    // bytes the buffer does not cover keep their previous values.
    uint32_t bits = Mask.GetBitCount();
    StreamField(stream, bits, false, 0);
    // The byte count is formed in 64 bits. For 0xFFFFFFFF bits, (0xFFFFFFFF + 7) / 8 gives
    // 0x20000000 bytes that must remain; in 32 bits the sum would wrap to 6 and the check would
    // ask for 0.
    if (bits != Mask.GetBitCount()) {
        // Never more memory than the rest of the message could fill, whatever the count says.
        if (bits != 0) stream.RequireRemaining((static_cast<uint64_t>(bits) + 7) / 8);
        Mask.Free();
        // With a count of 0 the mask stays freed. A failed allocation is treated as malformed
        // input.
        if (bits != 0 && !Mask.Allocate(bits)) TTypedStream::ThrowUnreadable();
    }
    // A count of 0 has no buffer element after it.
    if (bits == 0) return;
    TByteBufferValue buffer;
    stream.ReadValue(buffer);
    // A short buffer fills the mask from its first byte; the rest stays as it was.
    const uint32_t count = std::min<uint32_t>(buffer.GetSize(), Mask.GetByteCount());
    // The loop walks whole bytes, from the top of byte 0 downward, so it can pass the bit count:
    // 12 bits with 2 bytes visit positions 0 to 15.
    for (uint32_t i = 0; i < count * 8; ++i)
        (void)Mask.SetBit(i,
                          static_cast<uint8_t>(buffer.GetData()[i / 8] >> (7 - i % 8)));  // within the bytes
}

void TInfoRecordCommand::AssignOwn(const TInfoRecordCommand& other) {
    Info = other.Info;
    Mask = other.Mask;
}

void TValuesGuidCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    StreamTag3(stream, Value1, bWrite);
    StreamTag3(stream, Value2, bWrite);
    StreamField(stream, Guid2, bWrite, 0);
}

void TValuesGuidCommand::AssignOwn(const TValuesGuidCommand& other) {
    Value1 = other.Value1;
    Value2 = other.Value2;
    Guid2 = other.Guid2;
}

void TFourDwordCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    // Walks the four values as one list, Value1 first, so writing and reading cannot differ in
    // order.
    for (uint32_t* value : {&Value1, &Value2, &Value3, &Value4}) StreamTag6(stream, *value, bWrite);
}

void TFourDwordCommand::AssignOwn(const TFourDwordCommand& other) {
    Value1 = other.Value1;
    Value2 = other.Value2;
    Value3 = other.Value3;
    Value4 = other.Value4;
}

void TIntCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    StreamTag3(stream, Value, bWrite);
}

void TIntCommand::AssignOwn(const TIntCommand& other) {
    Value = other.Value;
}

void TGuidIntCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    StreamField(stream, Guid2, bWrite, 0);
    StreamTag3(stream, Value1, bWrite);
    StreamTag6(stream, Value2, bWrite);
}

void TGuidIntCommand::AssignOwn(const TGuidIntCommand& other) {
    Guid2 = other.Guid2;
    Value1 = other.Value1;
    Value2 = other.Value2;
}

void TDwordCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    StreamTag6(stream, Value, bWrite);
}

void TDwordCommand::AssignOwn(const TDwordCommand& other) {
    Value = other.Value;
}

void TDwordGuidsCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    StreamTag6(stream, Value, bWrite);
    StreamField(stream, Guid2, bWrite, 0);
    StreamField(stream, Guid3, bWrite, 0);
}

void TDwordGuidsCommand::AssignOwn(const TDwordGuidsCommand& other) {
    Guid2 = other.Guid2;
    Guid3 = other.Guid3;
    Value = other.Value;
}

TEventActionCommand::TEventActionCommand() : Event(0x40000000, GUID_NULL, 0, nullptr) {}

void TEventActionCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    StreamTag6(stream, Value1, bWrite);
    StreamTag3(stream, Value2, bWrite);
    StreamTag3(stream, Value3, bWrite);
    // The four GUIDs come after the three numbers, although Guid2 is declared before Value1. The
    // body follows this order, not the order of the declarations.
    for (TGuid* guid : {&Guid2, &Guid3, &Guid4, &Guid5}) StreamField(stream, *guid, bWrite, 0);
    Event.Stream(stream, bWrite, 0);
    Action.Stream(stream, bWrite, 0);
}

void TEventActionCommand::AssignOwn(const TEventActionCommand& other) {
    Guid2 = other.Guid2;
    Value1 = other.Value1;
    Guid3 = other.Guid3;
    Guid4 = other.Guid4;
    Guid5 = other.Guid5;
    Value2 = other.Value2;
    Value3 = other.Value3;
    // Event and Action are copied through their own Assign; the kind-12 clone test shows the copy
    // stays unchanged when the original's Action changes.
    Event.Assign(other.Event);
    Action.Assign(other.Action);
}

void TDwordGuidCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    StreamTag6(stream, Value, bWrite);
    StreamField(stream, Guid2, bWrite, 0);
}

void TDwordGuidCommand::AssignOwn(const TDwordGuidCommand& other) {
    Guid2 = other.Guid2;
    Value = other.Value;
}

void TGuidListCommand::StreamOwn(TTypedStream& stream, bool bWrite) {
    // The list writes its count as a tag-6 element and then each GUID after a tag 8, as the golden
    // bytes of kind 14 show.
    Guids.Stream(stream, bWrite, 0);
    StreamField(stream, Flag, bWrite, 0);
}

void TGuidListCommand::AssignOwn(const TGuidListCommand& other) {
    Guids = other.Guids;
    Flag = other.Flag;
}
