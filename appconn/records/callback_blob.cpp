/*
 * Copies a blob into a memory stream and reads objects, entities, results, commands or raw fields
 * from it through the core factories. Every read passes through Guarded, which turns an exception
 * into an empty result, so callers see only null or false.
 */
#include "appconn/records/callback_blob.h"

#include <exception>

#include "appconn/records/app_command_factory.h"
#include "core/entity_factory.h"
#include "core/result_factory.h"
#include "core/vexa_exception.h"

namespace {

// Runs a read; an element that does not decode, or a blob too large to copy, counts as unreadable.
template <class Read>
auto Guarded(Read read) -> decltype(read()) {
    // Catches the typed stream's exception and any standard one, such as a failed allocation, and
    // returns a value-initialized result: a null pointer or false.
    try {
        return read();
    } catch (const TVexaException&) {
    } catch (const std::exception&) {
    }
    return decltype(read()){};
}

}  // namespace

void TResultRelease::operator()(TResultBase* result) const {
    (void)TResultFactory::ReleaseResult(result);  // always true
}

TCallbackBlob::TCallbackBlob(const BYTE* data, DWORD size) {
    m_bytes = Guarded([&] {
        auto bytes = std::make_unique<TMemoryStream>(data, size);
        // An image with an invalid header is dropped, so every later read stops at the null check.
        if (!bytes->IsValid()) bytes.reset();
        return bytes;
    });
}

std::unique_ptr<TStreamable> TCallbackBlob::ReadAnyObject() {
    if (!m_bytes) return nullptr;
    return Guarded([&] { return TObjectFactory::ReadObject(*m_bytes); });
}

std::unique_ptr<TEntity> TCallbackBlob::ReadEntity() {
    if (!m_bytes) return nullptr;
    return Guarded([&] { return TEntityFactory::ReadEntity(*m_bytes); });
}

TResultPointer TCallbackBlob::ReadResult() {
    if (!m_bytes) return nullptr;
    return Guarded([&] { return TResultPointer(TResultFactory::ReadResult(*m_bytes)); });
}

std::unique_ptr<TAppCommand> TCallbackBlob::ReadCommand() {
    if (!m_bytes) return nullptr;
    return Guarded([&] { return TAppCommandFactory::ReadCommand(*m_bytes); });
}

bool TCallbackBlob::ReadFields(bool stamped, const std::function<bool(TTypedStream&)>& fields) {
    if (!m_bytes) return false;
    return Guarded([&] {
        TTypedStream stream(*m_bytes);
        // The fields are read only after a stamp that matches.
        return (!stamped || ReadObjectStamp(stream)) && fields(stream);
    });
}
