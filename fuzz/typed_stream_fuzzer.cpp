// Reads arbitrary bytes as typed elements and as a result. Input: one byte n, then n bytes that choose the
// kind of each element to read, then the stream's payload. Every failure must be a TVexaException.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

#include "core/guid.h"
#include "core/memory_stream.h"
#include "core/result_base.h"
#include "core/result_factory.h"
#include "core/typed_stream.h"
#include "core/vexa_exception.h"
#include "fuzz/typed_element_reader.h"

namespace {

// The readers a script byte chooses: every kind of element (both widths of tags 14 and 16), then a GUID
// object's own Stream.
struct Reader {
    uint8_t tag;
    bool wide;
};
constexpr Reader kReaders[] = {
    {kTagU8, false},       {kTagU16, false},   {kTagU32, false},        {kTagI8, false},
    {kTagI16, false},      {kTagI32, false},   {kTagI64, false},        {kTagGuid, false},
    {kTagAnsiText, false}, {kTagBstr, false},  {kTagByteBuffer, false}, {kTagBool, false},
    {kTagEnum, false},     {kTagDouble, true}, {kTagDouble, false},     {kTagWideText, false},
    {kTagU64, true},       {kTagU64, false},   {kTagFloat, false},      {kTagResultCode, false},
};

void ReadOne(TTypedStream& stream, uint8_t kind) {
    const size_t choice = kind % (std::size(kReaders) + 1);
    if (choice < std::size(kReaders)) {
        fuzz::ReadElement(stream, kReaders[choice].tag, kReaders[choice].wide);
        return;
    }
    TGuid g;
    g.Stream(stream, false, 0);
    g.ToString();
}

std::unique_ptr<TMemoryStream> StreamOf(const uint8_t* bytes, size_t size) {
    auto stream = std::make_unique<TMemoryStream>(0);
    uint32_t written = 0;
    if (size) stream->Write(bytes, static_cast<uint32_t>(size), &written);
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    const size_t scriptLength = data[0] < size - 1 ? data[0] : size - 1;
    const uint8_t* script = data + 1;
    const uint8_t* payload = script + scriptLength;
    const size_t payloadSize = size - 1 - scriptLength;

    auto stream = StreamOf(payload, payloadSize);
    TTypedStream typed(*stream);
    try {
        for (size_t i = 0; i < scriptLength; ++i) ReadOne(typed, script[i]);
    } catch (const TVexaException&) {
    }

    auto again = StreamOf(payload, payloadSize);
    try {
        TResultBase* result = TResultFactory::ReadResult(*again);
        TResultFactory::ReleaseResult(result);
    } catch (const TVexaException&) {
    }
    return 0;
}
