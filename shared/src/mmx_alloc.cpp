/*
 * Routes block allocation and release through one replaceable allocator, deriving heap or page
 * storage from the byte count each time.
 */
#include "shared/mmx_array.h"

#include <atomic>

#include "win/memory.h"

namespace zt {
namespace {

void* DefaultAllocate(MmxStorage storage, size_t bytes) {
    if (storage == MmxStorage::Heap) return _aligned_malloc(bytes, kMmxHeapAlign);
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
}

void DefaultFree(MmxStorage storage, void* block) {
    if (storage == MmxStorage::Heap)
        _aligned_free(block);
    else
        VirtualFree(block, 0, MEM_RELEASE);
}

constexpr MmxAllocator kDefault{DefaultAllocate, DefaultFree};

std::atomic<const MmxAllocator*> current{&kDefault};

} // namespace

const MmxAllocator& DefaultMmxAllocator() {
    return kDefault;
}

// Keeps the pointer itself, so the allocator must outlive its use; null restores the default, and
// the previous one is returned.
const MmxAllocator* SetMmxAllocator(const MmxAllocator* allocator) {
    return current.exchange(allocator ? allocator : &kDefault);
}

void* MmxAllocate(size_t bytes) {
    const MmxStorage storage = MmxStorageFor(bytes);
    // Heap blocks are below the page threshold, so rounding up to 64 cannot overflow.
    const size_t request =
        storage == MmxStorage::Heap ? (bytes + kMmxHeapAlign - 1) & ~(kMmxHeapAlign - 1) : bytes;
    // A 65-byte heap request arrives here as 128; page requests keep their size.
    return current.load(std::memory_order_acquire)->allocate(storage, request);
}

// Needs the byte count given to MmxAllocate, since it alone selects the matching release call.
void MmxFree(void* block, size_t bytes) {
    current.load(std::memory_order_acquire)->free(MmxStorageFor(bytes), block);
}

} // namespace zt
