// A growing ring of elements, oldest at head, newest at tail - 1. It holds at most
// capacity - 1 elements; at its maximum capacity an append drops the oldest.
// Not locked: the renderer's lock guards every curve and its rings.
#pragma once

#include <cstdint>

#include "shared/mmx_array.h"

template <class T> class GraphRing {
public:
    explicit GraphRing(std::uint64_t maximum) : m_max(maximum) {}
    virtual ~GraphRing() = default;
    GraphRing(const GraphRing&) = delete;
    GraphRing& operator=(const GraphRing&) = delete;

    std::uint64_t Capacity() const { return m_data.count; }
    std::uint64_t Count() const { return m_data.count ? (m_tail - m_head + m_data.count) % m_data.count : 0; }
    bool IsEmpty() const { return m_head == m_tail; }

    // i counts from the oldest element.
    T& At(std::uint64_t i) { return m_data.data[(m_head + i) % m_data.count]; }
    const T& At(std::uint64_t i) const { return m_data.data[(m_head + i) % m_data.count]; }
    T& Oldest() { return m_data.data[m_head]; }
    T& Newest() { return m_data.data[(m_tail + m_data.count - 1) % m_data.count]; }

    // Appends e; when the ring is full at its maximum the oldest element goes first and
    // is handed to *dropped, so the owner can take it out of its sums. False when no
    // storage could be had (the element is then not stored).
    bool Append(const T& e, bool* dropped = nullptr, T* droppedElement = nullptr) {
        if (dropped) *dropped = false;
        if (m_data.count == 0 || Count() == m_data.count - 1) {
            if (!Grow()) {
                if (m_data.count == 0) return false;
                if (dropped) *dropped = true;
                if (droppedElement) *droppedElement = Oldest();
                DropOldest();
            }
        }
        m_data.data[m_tail] = e;
        m_tail = (m_tail + 1) % m_data.count;
        return true;
    }

    void DropOldest() {
        if (!IsEmpty()) m_head = (m_head + 1) % m_data.count;
    }

    // Empties the ring and frees its storage.
    void Clear() {
        m_data.release();
        m_head = m_tail = 0;
    }

    // 256 elements first, then twice as many below 65,536, else 65,536 more, never above
    // the maximum. False when the ring is at its maximum or memory ran out.
    bool Grow() {
        const std::uint64_t old = m_data.count;
        std::uint64_t next = old == 0 ? 256 : old < 65536 ? old * 2 : old + 65536;
        if (next > m_max) next = m_max;
        if (next <= old) return false;
        if (old == 0) {
            m_data.resize(next, true);
            m_head = m_tail = 0;
            return m_data.data != nullptr;
        }
        mmx_array<T> grown;
        grown.resize(next, true);
        if (!grown.data) return false;
        const std::uint64_t n = Count();
        for (std::uint64_t i = 0; i < n; ++i)
            grown.data[i] = At(i);
        m_data = grown;
        if (!m_data.data) { // the copy back failed: the elements are lost, the ring stays sound
            m_head = m_tail = 0;
            return false;
        }
        m_head = 0;
        m_tail = n;
        return true;
    }

private:
    std::uint64_t m_max;
    std::uint64_t m_head = 0;
    std::uint64_t m_tail = 0;
    mmx_array<T> m_data; // count is the capacity
};
