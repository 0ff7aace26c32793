// TFieldMask: one presence bit per field group of an entity. A group whose bit equals the polarity (always
// 1) is present: it is streamed, copied, merged and reconciled; an absent group is skipped.
//
// The mask is a building block of the base entity and so lives in core; the named accessors of the entity
// classes' groups are rows of field_mask_fields.inc.
#pragma once

#include <cstdint>

#include "core/class_ids.h"
#include "core/streamable.h"

class TFieldMask : public TStreamable {
public:
    static constexpr uint32_t kClassId = kClassFieldMask;

    // The base entity's groups.
    static constexpr uint32_t kNameField = 0;
    static constexpr uint32_t kDescriptionField = 1;
    static constexpr uint32_t kParentGuidField = 2;
    static constexpr uint32_t kApplicationGuidField = 3;
    static constexpr uint32_t kEntityTypeField = 5;
    static constexpr uint32_t kRemoteGuidField = 8;
    static constexpr uint32_t kIsRunningField = 9;

    // All groups present (true) or all absent.
    explicit TFieldMask(bool all) : TStreamable(kClassId), bits(all ? ~0u : 0u) {}
    explicit TFieldMask(uint32_t bits) : TStreamable(kClassId), bits(bits) {}
    TFieldMask(const TFieldMask& other) : TStreamable(kClassId), bits(other.bits) {}

    // Whole-mask operations change the bits only, never the polarity.
    TFieldMask& operator=(const TFieldMask& other) {
        bits = other.bits;
        return *this;
    }
    TFieldMask& operator&=(const TFieldMask& other) {
        bits &= other.bits;
        return *this;
    }
    TFieldMask& operator|=(const TFieldMask& other) {
        bits |= other.bits;
        return *this;
    }
    TFieldMask& Exclude(const TFieldMask& other) {
        bits &= ~other.bits;
        return *this;
    }
    TFieldMask& Invert() {
        bits = ~bits;
        return *this;
    }
    void SetAll(bool all) { bits = all ? ~0u : 0u; }
    // The four bytes of the bits, least significant first.
    const uint8_t* GetBits() const;
    uint32_t GetValue() const { return bits; }
    uint32_t GetPolarity() const { return polarity; }
    // True when every bit set in other is set here.
    bool Includes(const TFieldMask& other) const { return (bits & other.bits) == other.bits; }

    // The group of bit n is present when the bit, as 0 or 1, equals the polarity.
    bool HasField(uint32_t n) const { return ((bits >> n) & 1u) == polarity; }
    // Present: the bit takes the polarity's lowest bit; absent: the bit is cleared.
    void SetField(uint32_t n, bool present) {
        const uint32_t bit = 1u << n;
        bits = present ? ((bits & ~bit) | ((polarity & 1u) << n)) : (bits & ~bit);
    }

    bool HasName() const { return HasField(kNameField); }
    void SetName(bool present) { SetField(kNameField, present); }
    bool HasDescription() const { return HasField(kDescriptionField); }
    void SetDescription(bool present) { SetField(kDescriptionField, present); }
    bool HasParentGuid() const { return HasField(kParentGuidField); }
    void SetParentGuid(bool present) { SetField(kParentGuidField, present); }
    bool HasApplicationGuid() const { return HasField(kApplicationGuidField); }
    void SetApplicationGuid(bool present) { SetField(kApplicationGuidField, present); }
    bool HasEntityType() const { return HasField(kEntityTypeField); }
    void SetEntityType(bool present) { SetField(kEntityTypeField, present); }
    bool HasRemoteGuid() const { return HasField(kRemoteGuidField); }
    void SetRemoteGuid(bool present) { SetField(kRemoteGuidField, present); }
    bool HasIsRunning() const { return HasField(kIsRunningField); }
    void SetIsRunning(bool present) { SetField(kIsRunningField, present); }

#define VEXA_FIELD_GROUP(key, bit)                 \
    static constexpr uint32_t k##key##Field = bit; \
    bool Has##key##Field() const {                 \
        return HasField(bit);                      \
    }                                              \
    void Set##key##Field(bool present) {           \
        SetField(bit, present);                    \
    }
#include "core/field_mask_fields.inc"
#undef VEXA_FIELD_GROUP

    // The four bytes of the bits, least significant first, each one element of tag 1. Polarity and flags
    // take no part; reading replaces the bits.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;

private:
    uint32_t polarity = 1;
    uint32_t bits;
};
