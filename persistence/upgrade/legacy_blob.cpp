/*
 * Reads object blobs: LoadLegacyBlob fetches the stored bytes and hands them to ParseObjectBlob,
 * which wraps the object in TVersionedBody so that the plain-blob parser first takes the 4-byte
 * version word, then lets the object stream itself.
 */
#include "persistence/upgrade/legacy_blob.h"

#include <optional>
#include <vector>

#include "persistence/layouts/stream_message_value.h"

namespace {

// The object blob's body: the version word, then the object.
class TVersionedBody {
public:
    explicit TVersionedBody(TStreamable& object) : object(object) {}
    bool Stream(TTypedStream& stream, bool, uint32_t) {
        uint32_t version = 0;
        uint32_t read = 0;
        // A body shorter than the version word fails here, before the object reads anything.
        if (!stream.GetByteStream().Read(&version, sizeof version, &read) || read != sizeof version)
            return false;
        return object.Stream(stream, false, 0);
    }

private:
    TStreamable& object;
};

}  // namespace

bool ParseObjectBlob(const void* bytes, uint32_t size, TStreamable& object) {
    TVersionedBody body(object);
    return ParsePlainBlob(bytes, size, body);
}

bool LoadLegacyBlob(TConfigStore& store, const WCHAR* folder, const WCHAR* name, TStreamable& object) {
    const std::optional<std::vector<uint8_t>> bytes = ReadBinaryValue(store, folder, name);
    return bytes && ParseObjectBlob(bytes->data(), static_cast<uint32_t>(bytes->size()), object);
}
