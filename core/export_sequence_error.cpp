/*
 * Implements the export error: a result of type id 2 whose stream form, Assign and copy
 * constructor extend TResult's with a time and a value.
 */
#include "core/export_sequence_error.h"

#include "core/error_object.h"
#include "core/stream_field.h"
#include "core/string_ex.h"

TExportSequenceError::TExportSequenceError(uint32_t code) : TResult(kTypeId, code, GUID_NULL) {}

TExportSequenceError::TExportSequenceError(const TExportSequenceError& other)
    : TResult(kTypeId, 0, GUID_NULL), time(other.time), value(other.value) {
    // Built with code 0 and the null entity, then TResult::Assign takes the source's result
    // fields.
    TResult::Assign(other);
}

bool TExportSequenceError::Stream(TTypedStream& stream, bool bWrite, uint32_t flags) {
    if (!TResult::Stream(stream, bWrite, flags)) return false;
    time.Stream(stream, bWrite, 0);
    // The value travels as a signed 32-bit element; the casts keep the bits, so 0xFFFFFFFF goes
    // out as -1 and reads back as 0xFFFFFFFF.
    int32_t element = static_cast<int32_t>(value);
    StreamField(stream, element, bWrite, 0);
    if (!bWrite) value = static_cast<uint32_t>(element);
    return true;
}

bool TExportSequenceError::GetDescription(TStringEx& out) const {
    static constexpr TErrorText kTexts[] = {
        {0, u"No Error: The operation completed successfully."},
        {1, u"Error: The export sequence failed."},
        {0x401, u"Error: The export sequence failed has been canceled by the user."},
    };
    return DescribeErrorCode(kTexts, resultCode, out);
}

void TExportSequenceError::Assign(const TResult& other) {
    TResult::Assign(other);
    if (const auto* source = ResultCast<TExportSequenceError>(other)) {
        time = source->time;
        value = source->value;
    }
}

bool TExportSequenceError::CastTo(uint32_t typeId, void** out) {
    return CastErrorTo(*this, typeId, out);
}
