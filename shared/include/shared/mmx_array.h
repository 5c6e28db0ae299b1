// Owning arrays for frame and sample buffers. Blocks are 64-byte aligned heap memory below 128 KiB
// and operating-system pages from there up, so every buffer meets the alignment of FastCopy's fast
// paths and large frames bypass the heap. Not thread-safe: the owner guards an array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "shared/fastcopy.h"
#include "win/types.h"

#ifndef ZT_RGBTRIPLE_DEFINED
#define ZT_RGBTRIPLE_DEFINED
typedef struct tagRGBTRIPLE {
    BYTE rgbtBlue;
    BYTE rgbtGreen;
    BYTE rgbtRed;
} RGBTRIPLE;
#endif

namespace zt {

// Blocks of this many bytes or more come from pages; smaller ones from the aligned heap.
inline constexpr size_t kMmxPageThreshold = 0x20000;
inline constexpr size_t kMmxHeapAlign = 64;

enum class MmxStorage : uint8_t { Heap, Pages };

constexpr MmxStorage MmxStorageFor(size_t bytes) {
    return bytes < kMmxPageThreshold ? MmxStorage::Heap : MmxStorage::Pages;
}

// The primitives behind every mmx_array block: the default takes _aligned_malloc (64-byte aligned)
// and VirtualAlloc(MEM_COMMIT, PAGE_READWRITE). Tests install their own to watch or refuse requests.
struct MmxAllocator {
    void* (*allocate)(MmxStorage storage, size_t bytes); // heap requests arrive rounded up to 64
    void (*free)(MmxStorage storage, void* block);
};

const MmxAllocator& DefaultMmxAllocator();
// Installs allocator (null restores the default) and returns the one it replaces. The allocator must
// outlive every block taken through it.
const MmxAllocator* SetMmxAllocator(const MmxAllocator* allocator);

void* MmxAllocate(size_t bytes); // bytes > 0; null on failure
void MmxFree(void* block, size_t bytes);

} // namespace zt

// Elements are raw memory: no constructors run, and copies are byte copies.
template <class T> class mmx_array {
    static_assert(std::is_trivially_copyable_v<T>, "mmx_array holds plain data");

public:
    T* data = nullptr;  // null exactly when count is 0
    uint64_t count = 0; // elements

    mmx_array() = default;
    mmx_array(const mmx_array& other) { *this = other; }
    virtual ~mmx_array() { release(); }

    // Takes a block for other's count when the counts differ (not cleared), then copies other into it.
    // After a failed allocation the array is empty and nothing is copied.
    mmx_array& operator=(const mmx_array& other) {
        if (this == &other) return *this;
        if (count != other.count) {
            release();
            take(other.count);
        }
        if (data) FastCopy(data, other.data, bytes());
        return *this;
    }

    void release() {
        if (data) zt::MmxFree(data, bytes());
        data = nullptr;
        count = 0;
    }

    // Reallocates only when the count changes; zero-fills the whole block only when clear is set.
    void resize(uint64_t newCount, bool clear) {
        if (newCount != count) {
            release();
            take(newCount);
        }
        if (clear && data) FastFill(data, 0, bytes());
    }

    // Reallocates only when the count changes and zero-fills only a newly taken block, so an unchanged
    // count keeps the contents.
    void fit(uint64_t newCount) {
        if (newCount == count) return;
        release();
        if (take(newCount)) FastFill(data, 0, bytes());
    }

private:
    size_t bytes() const { return static_cast<size_t>(count) * sizeof(T); }

    // On an empty array. A count whose byte size does not fit in size_t fails like any allocation.
    bool take(uint64_t newCount) {
        size_t size = 0;
        if (newCount == 0 || __builtin_mul_overflow(newCount, sizeof(T), &size)) return false;
        data = static_cast<T*>(zt::MmxAllocate(size));
        if (!data) return false;
        count = newCount;
        return true;
    }
};

// An array shaped as an image of width x height elements; the owner sets the shape after a
// successful resize.
template <class T> class mmx_array2 : public mmx_array<T> {
public:
    int32_t width = 0;
    int32_t height = 0;

    mmx_array2() = default;
    mmx_array2(const mmx_array2& other) : mmx_array<T>() { *this = other; }
    // The shape travels with the data: after a failed allocation the copy is empty and has no shape.
    mmx_array2& operator=(const mmx_array2& other) {
        if (this == &other) return *this;
        mmx_array<T>::operator=(other);
        const bool copied = this->count == other.count;
        width = copied ? other.width : 0;
        height = copied ? other.height : 0;
        return *this;
    }
    ~mmx_array2() override {
        width = 0;
        height = 0;
    }
};
