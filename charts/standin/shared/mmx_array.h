// Temporary stand-in until the shared buffers land on main; removed then.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

// Owns one 64-byte-aligned heap block whose elements are copied and cleared as raw bytes, so T
// must be trivially copyable. Changing the size discards the old contents, and a failed allocation
// leaves data null with count 0.
template <class T> class mmx_array {
public:
    T* data = nullptr;
    std::uint64_t count = 0;

    mmx_array() = default;
    mmx_array(const mmx_array&) = delete;
    virtual ~mmx_array() { release(); }
    mmx_array& operator=(const mmx_array& other) {
        if (this == &other) return *this;
        if (count != other.count) alloc(other.count);
        if (data && other.data) std::memcpy(static_cast<void*>(data), other.data, count * sizeof(T));
        return *this;
    }
    void release() {
        std::free(data);
        data = nullptr;
        count = 0;
    }
    void resize(std::uint64_t n, bool clear) {
        if (n != count) alloc(n);
        if (clear && data) std::memset(static_cast<void*>(data), 0, count * sizeof(T));
    }
    // Unlike resize, this zeroes only when the size changes; at an equal count the contents stay.
    void fit(std::uint64_t n) {
        if (n != count) {
            alloc(n);
            if (data) std::memset(static_cast<void*>(data), 0, count * sizeof(T));
        }
    }

private:
    void alloc(std::uint64_t n) {
        release();
        if (n == 0) return;
        // aligned_alloc wants a multiple of the alignment: 5 floats, 20 bytes, become 64.
        std::size_t bytes = (n * sizeof(T) + 63) / 64 * 64;
        data = static_cast<T*>(std::aligned_alloc(64, bytes));
        if (data) count = n;
    }
};
