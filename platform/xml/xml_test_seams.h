// Test seams of the XML DOM: a lower size limit, and saves that fail or are watched at a given step.
// Process-wide while the object lives; tests only.
#pragma once

#include <cstddef>

namespace xml::testing {

// Documents larger than bytes are refused by loads and saves, as if that were the limit.
class LimitDocumentBytes {
public:
    explicit LimitDocumentBytes(size_t bytes);
    ~LimitDocumentBytes();
    LimitDocumentBytes(const LimitDocumentBytes&) = delete;
    LimitDocumentBytes& operator=(const LimitDocumentBytes&) = delete;
};

// Loads and saves count against these bounds in place of kMaxElements, kMaxAttributes and kMaxTreeBytes.
class LimitTree {
public:
    LimitTree(size_t elements, size_t attributes, size_t bytes);
    ~LimitTree();
    LimitTree(const LimitTree&) = delete;
    LimitTree& operator=(const LimitTree&) = delete;
};

// The steps of an atomic save, in order.
enum class SaveStep { kCreateTemporary, kWrite, kFlush, kRename };

// Saves fail at step with the system error `error` (an errno value), as if the system had refused it.
class FailSaves {
public:
    FailSaves(SaveStep step, int error);
    ~FailSaves();
    FailSaves(const FailSaves&) = delete;
    FailSaves& operator=(const FailSaves&) = delete;
};

// observer(step) runs before each step of every save (null: none); a test process may stop there.
void SetSaveObserver(void (*observer)(SaveStep step));

}  // namespace xml::testing
