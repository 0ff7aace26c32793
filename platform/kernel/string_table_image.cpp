/*
 * Encodes a string table as a byte image and decodes it back, checking every length against the
 * bytes left. The image is four magic bytes and a 32-bit entry count. Each entry follows as a
 * 32-bit id, a 32-bit length in UTF-16 units and the units themselves, all little-endian. Encoding
 * leaves out empty strings. Decoding rejects a short image, a duplicate id or trailing bytes, and
 * changes the caller's table only when the whole image is good.
 */
#include "platform/kernel/string_table_image.h"

#include <cstring>

namespace resources {
namespace {

constexpr char kMagic[4] = {'V', 'X', 'S', '1'};

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

class Reader {
public:
    Reader(const unsigned char* p, size_t size) : p_(p), left_(size) {}
    bool U32(uint32_t& v) {
        if (left_ < 4) return false;
        v = static_cast<uint32_t>(p_[0]) | static_cast<uint32_t>(p_[1]) << 8 |
            static_cast<uint32_t>(p_[2]) << 16 | static_cast<uint32_t>(p_[3]) << 24;
        Skip(4);
        return true;
    }
    bool Units(uint32_t count, std::u16string& text) {
        // Comparing against left_ / 2 means a huge count cannot overflow the byte computation.
        if (left_ / 2 < count) return false;
        text.resize(count);
        for (uint32_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(p_[2 * i] | p_[2 * i + 1] << 8);
        Skip(2 * static_cast<size_t>(count));
        return true;
    }
    size_t Left() const { return left_; }

private:
    void Skip(size_t n) {
        p_ += n;
        left_ -= n;
    }

    const unsigned char* p_;
    size_t left_;
};

}  // namespace

std::string EncodeStringTable(const StringTable& table) {
    std::string out(kMagic, sizeof kMagic);
    uint32_t count = 0;
    // For example, {5: u"Hi"} encodes to 20 bytes: 4 magic, 4 for the count (1), 4 for the id, 4
    // for the length (2) and 4 for the two units.
    for (const auto& [id, text] : table) count += text.empty() ? 0 : 1;
    PutU32(out, count);
    for (const auto& [id, text] : table) {
        if (text.empty()) continue;
        PutU32(out, id);
        PutU32(out, static_cast<uint32_t>(text.size()));
        for (char16_t c : text) {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        }
    }
    return out;
}

bool DecodeStringTable(const void* image, size_t size, StringTable& table) {
    if (!image || size < sizeof kMagic || std::memcmp(image, kMagic, sizeof kMagic) != 0) return false;
    Reader in(static_cast<const unsigned char*>(image) + sizeof kMagic, size - sizeof kMagic);
    uint32_t count = 0;
    // Each entry takes at least 8 bytes, so a count the image cannot hold fails before any work.
    if (!in.U32(count) || in.Left() / 8 < count) return false;
    StringTable decoded;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        uint32_t length = 0;
        std::u16string text;
        if (!in.U32(id) || !in.U32(length) || !in.Units(length, text)) return false;
        // A repeated id makes the image invalid instead of overwriting the first entry.
        if (!decoded.emplace(id, std::move(text)).second) return false;
    }
    // Bytes left after the last entry make the image invalid.
    if (in.Left() != 0) return false;
    // table is assigned only here, so after any failure it keeps what it held.
    table = std::move(decoded);
    return true;
}

}  // namespace resources
