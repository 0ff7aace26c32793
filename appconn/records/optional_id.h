// TOptionalId: a 32-bit id of an archive query that may be unset (0xFFFFFFFF, the default). Streamable
// with class id 0: it travels only inside the query records. One thread at a time.
#pragma once

#include <cstdint>

#include "core/streamable.h"

class TOptionalId : public TStreamable {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFF;

    TOptionalId() : TStreamable(0) {}
    explicit TOptionalId(uint32_t value) : TStreamable(0), Value(value) {}
    TOptionalId(const TOptionalId& other) = default;
    TOptionalId& operator=(const TOptionalId& other) = default;
    ~TOptionalId() override = default;

    // Value (tag 6); flags unused; true.
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    virtual bool IsSet() const { return Value != kNone; }
    virtual void Set(const TOptionalId& other) { Value = other.Value; }
    virtual bool Equals(const TOptionalId& other) const { return Value == other.Value; }
    virtual bool NotEquals(const TOptionalId& other) const { return Value != other.Value; }
    virtual void Reset() { Value = kNone; }

    uint32_t Value = kNone;
};
