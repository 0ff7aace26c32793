// TCapabilities: a set of 256 flags held in eight 32-bit words (the application entity's capabilities).
// Not a streamable object: it travels inside its owner. One thread at a time.
#pragma once

#include <array>
#include <cstdint>

class TTypedStream;

class TCapabilities {
public:
    static constexpr uint32_t kWords = 8;

    // All 256 flags set (true) or clear.
    explicit TCapabilities(bool all) { SetAll(all); }
    TCapabilities(const TCapabilities&) = default;
    TCapabilities& operator=(const TCapabilities&) = default;
    virtual ~TCapabilities() = default;

    void SetAll(bool all) { words.fill(all ? ~0u : 0u); }
    uint32_t GetWord(uint32_t i) const { return words[i]; }
    void SetWord(uint32_t i, uint32_t value) { words[i] = value; }
    bool operator==(const TCapabilities& other) const { return words == other.words; }

    // The 32 bytes of the eight words, lowest byte first, each one element of tag 1.
    virtual bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags);

private:
    std::array<uint32_t, kWords> words{};
};
