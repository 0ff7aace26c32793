/*
 * Encodes and decodes the single elements of an INet argument block. Each writer method appends
 * one element to the typed stream and returns the writer, so calls chain in wire order. Each
 * reader method pulls one element through ReadElements, which keeps the position between reads;
 * its answer is what the read returns.
 */
#include "appconn/inet/inet_arguments.h"

#include "appconn/records/app_command_factory.h"
#include "appconn/records/record_elements.h"
#include "core/entity_factory.h"
#include "core/object_factory.h"
#include "core/result_factory.h"
#include "core/typed_value.h"

TINetArgumentWriter& TINetArgumentWriter::Guid(const GUID& guid) {
    // Works on a local copy, so the typed value never refers to the caller's GUID.
    GUID value = guid;
    TTypedValue element(value);
    m_stream.WriteValue(element);
    return *this;
}

TINetArgumentWriter& TINetArgumentWriter::Dword(uint32_t value) {
    // The u32 goes through StreamTag6 with true for writing. The reader calls the same helper with
    // false, so both sides share one encoding.
    StreamTag6(m_stream, value, true);
    return *this;
}

TINetArgumentWriter& TINetArgumentWriter::Bool(bool value) {
    TTypedValue element(value);
    m_stream.WriteValue(element);
    return *this;
}

TINetArgumentWriter& TINetArgumentWriter::Stamp() {
    WriteObjectStamp(m_stream);
    return *this;
}

TINetArgumentWriter& TINetArgumentWriter::Entity(const TEntity& entity, uint32_t flags) {
    TEntityFactory::WriteEntityToTypedStream(entity, m_stream, flags);
    return *this;
}

TINetArgumentWriter& TINetArgumentWriter::Result(const TResultBase* result) {
    TResultFactory::WriteResultToTypedStream(result, m_stream);
    return *this;
}

TINetArgumentWriter& TINetArgumentWriter::Command(const TAppCommand& command) {
    TAppCommandFactory::WriteCommandToTypedStream(command, m_stream);
    return *this;
}

bool TINetArgumentReader::Guid(GUID& guid) {
    return ReadElements([&](TTypedStream& stream) {
        // The lambda always assigns and answers true. Whether the read failed is left to
        // ReadElements, and the output is unspecified when it does.
        GUID value = GUID_NULL;
        TTypedValue element(value);
        stream.ReadValue(element);
        guid = value;
        return true;
    });
}

bool TINetArgumentReader::Dword(uint32_t& value) {
    return ReadElements([&](TTypedStream& stream) {
        uint32_t read = 0;
        // false selects reading in the shared tag-6 helper.
        StreamTag6(stream, read, false);
        value = read;
        return true;
    });
}

bool TINetArgumentReader::Bool(bool& value) {
    return ReadElements([&](TTypedStream& stream) {
        bool read = false;
        TTypedValue element(read);
        stream.ReadValue(element);
        value = read;
        return true;
    });
}
