// TExportSequenceError (result type 2): the outcome of exporting a recorded sequence; carries a time and
// a value that the module only passes on. Built, streamed and cloned through TResultFactory.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/result.h"

class TExportSequenceError : public TResult {
public:
    static constexpr uint32_t kTypeId = 2;

    // That code, the null entity, the zero time, value 0.
    explicit TExportSequenceError(uint32_t code);
    TExportSequenceError(const TExportSequenceError& other);
    TExportSequenceError& operator=(const TExportSequenceError&) = delete;
    ~TExportSequenceError() override = default;

    // The result part; when it fails, false; else the time (tag 7) and the value (tag 6).
    bool Stream(TTypedStream& stream, bool bWrite, uint32_t flags) override;
    bool GetDescription(TStringEx& out) const override;
    // The result fields of any result; time and value too when other is an export error.
    void Assign(const TResult& other) override;
    bool CastTo(uint32_t typeId, void** out) override;

    const TDateTime& GetTime() const { return time; }
    uint32_t GetValue() const { return value; }
    void SetTime(const TDateTime& t) { time = t; }
    void SetValue(uint32_t v) { value = v; }

private:
    TDateTime time;
    uint32_t value = 0;
};
