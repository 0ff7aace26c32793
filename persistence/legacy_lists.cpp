/*
 * Streams each legacy list item field by field in a fixed order. Reading and writing share one
 * routine per item, chosen by bWrite, so a single sequence of calls sets the layout in both
 * directions. Texts go through StreamLegacyAnsiText.
 */
#include "persistence/legacy_lists.h"

#include <string>

#include "core/stream_field.h"
#include "platform/base/code_page.h"

void StreamLegacyAnsiText(TTypedStream& stream, TStringEx& text, bool bWrite) {
    if (!bWrite) {
        TLegacyAnsiStringValue element;
        stream.ReadValue(element);
        text = element.GetData();  // null for a length of 0
        return;
    }
    const int length = static_cast<int>(text.GetLength());
    // Every character takes one byte in the ANSI code page; the terminator is the string's own.
    std::string ansi(static_cast<size_t>(length), '\0');
    if (length) {
        const int written =
            WideCharToMultiByte(CP_ACP, 0, text, length, ansi.data(), length, nullptr, nullptr);
        // A failed conversion returns 0. The buffer then empties, and the text is written as the
        // null text rather than as zero bytes.
        ansi.resize(static_cast<size_t>(written > 0 ? written : 0));
    }
    TLegacyAnsiStringValue element(ansi.empty() ? nullptr : ansi.c_str());
    stream.WriteValue(element);
}

bool TLegacyIdItem::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Id, bWrite, 0);
    StreamField(stream, Flag, bWrite, 0);
    StreamLegacyAnsiText(stream, Description, bWrite);
    return true;
}

bool TLegacyEventRecord::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, Guid, bWrite, 0);
    StreamField(stream, Time, bWrite, 0);
    StreamField(stream, Id, bWrite, 0);
    StreamField(stream, Value, bWrite, 0);
    StreamLegacyAnsiText(stream, Notes, bWrite);
    return true;
}

bool TLegacyEventActionEntry::Stream(TTypedStream& stream, bool bWrite, uint32_t) {
    StreamField(stream, EventId, bWrite, 0);
    // Actions is streamed into a local first so that Second always streams after it. Joining the
    // calls with && would skip Second when Actions fails, and the stream position would no longer
    // match.
    const bool actions = Actions.Stream(stream, bWrite, 0);
    return Second.Stream(stream, bWrite, 0) && actions;
}
