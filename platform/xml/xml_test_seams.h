// Test seams of the XML DOM: a lower size limit, saves that fail or are watched at a given step, and the
// count of nodes that selections visit.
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

// The nodes child selections (selectNodes, selectSingleNode) have looked at since the process started, so a
// test can tell a look-up that scans a node's children from one that does not.
size_t NodesVisitedBySelections();

}  // namespace xml::testing
