// com::TaskMemArray<T>: an array in COM task memory (CoTaskMemAlloc) owned by the holder, the form in which
// out-arrays cross an interface: the callee fills one and hands it over with Detach, the caller takes one
// over with Attach and lets the holder free it.
//
// Contract:
// - TaskMemArray(cleanup): empty. cleanup (may be null) is called on every element before the block is
//   freed, for elements that own something (a record's BSTRs); it must accept a zero-filled element.
// - Allocate(count): frees what is held, then holds count zero-filled elements (a valid block also for
//   0); false, holding nothing, when memory runs out or the size overflows.
// - Attach(items, count): takes over a block of count elements the caller owns. Detach(): hands the
//   block to the caller, who then owns its elements; the holder is empty. Reset(): cleans and frees now.
// - Movable, not copyable. T is a plain record (trivially copyable). One thread at a time.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/com/task_memory.h"

namespace com {

template <class T>
class TaskMemArray {
    static_assert(std::is_trivially_copyable_v<T>, "task memory holds plain records");

public:
    using Cleanup = void (*)(T& item);

    explicit TaskMemArray(Cleanup cleanup = nullptr) : m_cleanup(cleanup) {}
    TaskMemArray(TaskMemArray&& other) noexcept
        : m_items(std::exchange(other.m_items, nullptr)),
          m_count(std::exchange(other.m_count, 0)),
          m_cleanup(other.m_cleanup) {}
    TaskMemArray& operator=(TaskMemArray&& other) noexcept {
        if (this != &other) {
            Reset();
            m_items = std::exchange(other.m_items, nullptr);
            m_count = std::exchange(other.m_count, 0);
            m_cleanup = other.m_cleanup;
        }
        return *this;
    }
    TaskMemArray(const TaskMemArray&) = delete;
    TaskMemArray& operator=(const TaskMemArray&) = delete;
    ~TaskMemArray() { Reset(); }

    [[nodiscard]] bool Allocate(size_t count) {
        Reset();
        if (count > std::numeric_limits<SIZE_T>::max() / sizeof(T)) return false;
        auto* items = static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
        if (!items) return false;
        if (count) std::memset(static_cast<void*>(items), 0, count * sizeof(T));
        m_items = items;
        m_count = count;
        return true;
    }
    void Attach(T* items, size_t count) {
        Reset();
        m_items = items;
        m_count = items ? count : 0;
    }
    [[nodiscard]] T* Detach() {
        m_count = 0;
        return std::exchange(m_items, nullptr);
    }
    void Reset() {
        if (m_cleanup)
            for (size_t i = 0; i < m_count; ++i) m_cleanup(m_items[i]);
        CoTaskMemFree(std::exchange(m_items, nullptr));
        m_count = 0;
    }

    T* get() const { return m_items; }
    size_t size() const { return m_count; }
    T& operator[](size_t i) const { return m_items[i]; }
    T* begin() const { return m_items; }
    T* end() const { return m_items + m_count; }

private:
    T* m_items = nullptr;
    size_t m_count = 0;
    Cleanup m_cleanup;
};

}  // namespace com
