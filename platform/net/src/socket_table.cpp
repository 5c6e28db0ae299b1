/*
 * Hands out slots for descriptors and takes them back without a lock, except when a slot is used
 * for the first time. Add fills a slot from Take and publishes it by storing the new state last,
 * so whoever holds the handle sees the descriptor. Close and Let decide through the state word who
 * calls Free.
 */
#include "socket_table.h"

#include "posix.h"

namespace zt::net {

SOCKET SocketTable::Add(int fd, int type, bool bound) {
    Socket* s = Take();
    if (!s) return INVALID_SOCKET;
    s->fd = fd;
    s->type = type;
    s->bound.store(bound, std::memory_order_relaxed);
    s->sendTimeoutMs.store(0, std::memory_order_relaxed);
    const std::uint64_t generation = (s->state.load(std::memory_order_relaxed) >> kGenerationShift) + 1;
    s->state.store(generation << kGenerationShift, std::memory_order_release);
    // Slot 3 under generation 1 gives 4194304 + 12 = 4194316.
    return generation << kGenerationShift | SOCKET{s->slot} << 2;
}

bool SocketTable::Close(SOCKET h) {
    Socket* s = Find(h);
    if (!s) return false;
    const std::uint64_t open = OpenState(h);
    std::uint64_t st = s->state.load(std::memory_order_relaxed);
    std::uint64_t closed;
    do {
        // Of two threads closing the same handle, the loser finds the closed flag here and returns
        // false.
        if ((st & ~kHolders) != open) return false;
        // With calls inside, hold it too: the descriptor must outlive the shutdown below.
        closed = (st | kClosed) + ((st & kHolders) ? 1 : 0);
    } while (
        !s->state.compare_exchange_weak(st, closed, std::memory_order_acq_rel, std::memory_order_relaxed));
    if (st & kHolders) {
        sys::Shutdown(s->fd, 2);
        Let(*s);
    } else {
        Free(*s);
    }
    return true;
}

Socket* SocketTable::Take() {
    std::uint64_t top = free_.load(std::memory_order_acquire);
    while (top & kFreeSlot) {
        Socket& s = At(static_cast<std::uint32_t>(top & kFreeSlot) - 1);
        // Adds one to the change count above the slot number.
        const std::uint64_t next =
            ((top & ~kFreeSlot) + kFreeSlot + 1) | s.nextFree.load(std::memory_order_relaxed);
        if (free_.compare_exchange_weak(top, next, std::memory_order_acquire, std::memory_order_acquire))
            return &s;
    }
    std::lock_guard lock(growLock_);
    if (used_ == 1u << kSlotBits) return nullptr;
    const std::uint32_t slot = used_++;
    std::atomic<Socket*>& chunk = chunks_[slot >> kChunkBits];
    // The first slot of a chunk allocates it: slot 1024 opens chunk 1.
    if ((slot & (kChunk - 1)) == 0) {
        Socket* fresh = new Socket[kChunk];
        for (std::uint32_t i = 0; i < kChunk; ++i)
            fresh[i].slot = slot + i;
        chunk.store(fresh, std::memory_order_release);
    }
    return &chunk.load(std::memory_order_relaxed)[slot & (kChunk - 1)];
}

void SocketTable::Free(Socket& s) {
    sys::Close(s.fd);
    // Reused, its last generation would come round again.
    if ((s.state.load(std::memory_order_relaxed) >> kGenerationShift) == kLastGeneration) return;
    // The slot is pushed after its descriptor is closed, so Take cannot hand it out earlier.
    std::uint64_t top = free_.load(std::memory_order_relaxed);
    std::uint64_t next;
    do {
        s.nextFree.store(static_cast<std::uint32_t>(top & kFreeSlot), std::memory_order_relaxed);
        next = ((top & ~kFreeSlot) + kFreeSlot + 1) | (s.slot + 1);
    } while (!free_.compare_exchange_weak(top, next, std::memory_order_release, std::memory_order_relaxed));
}

} // namespace zt::net
