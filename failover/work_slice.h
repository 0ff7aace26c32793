// TWorkSlice: one slice of a long piece of work on the replicator's thread (a list of tens of thousands of
// entities, the purge of a large store), so that the thread looks at a stop between slices whatever the
// size of the work.
//
// Contract:
// - A slice ends once `ms` have passed on the tick clock since it was made or `items` items are done,
//   whichever comes first (the count keeps slices short while a test holds the clock still).
// - Spent(): counts one item done; true once the slice has ended. REQUIRES: items > 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/clock.h"

class TWorkSlice {
public:
    TWorkSlice(uint64_t ms, size_t items) : m_endMs(GetTickCount64() + ms), m_left(items) {}

    [[nodiscard]] bool Spent() {
        if (m_left > 0) --m_left;
        return m_left == 0 || GetTickCount64() >= m_endMs;
    }

private:
    const uint64_t m_endMs;
    size_t m_left;
};
