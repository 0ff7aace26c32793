#include "core/field_group.h"

#include "core/memory_stream.h"

namespace {

// The flag's byte as it travels: a reader must see a byte other than 0 or 1 (which no writer of ours
// sends, but a peer may) as "no timestamps", so it is not read as a bool.
class TFlagByteValue : public TTypedValue {
public:
    explicit TFlagByteValue(uint8_t& flag) : TTypedValue(kTagBool, &flag, 1) {}
};

}  // namespace

bool StreamTimestampFlag(TTypedStream& stream, bool bWrite, uint32_t& flags) {
    uint8_t flag = (flags & 0xFF) == 1 ? 1 : 0;
    TFlagByteValue element(flag);
    StreamElement(stream, element, bWrite);
    if (!bWrite) flags = flag;
    return flag == 1;
}

uint32_t PeekEntityTimestampFlag(TTypedStream& stream, uint32_t flags) {
    TMemoryStream& bytes = stream.GetByteStream();
    if (bytes.GetRemaining() < 2) return flags;
    const uint8_t* element = bytes.GetData() + bytes.GetReadPosition();
    if (element[0] != kTagBool) return flags;
    return (flags & ~0xFFu) | (element[1] == 1 ? 1u : 0u);
}
