// The table of sockets behind the SOCKET handles, and how long each descriptor lives.
// Thread-safe; no lock on the path of a call. A handle names a slot and the slot's generation: a
// slot serves a new socket only under a new generation, so a closed handle never names a socket
// again (a slot whose generations run out is retired). A call holds its socket while it uses the
// descriptor; Close marks the socket closed, so that no further call can hold it, wakes the calls
// inside, and whoever lets go last closes the descriptor, so a blocked call never finds its
// descriptor reused under it.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#pragma GCC visibility push(hidden)

namespace zt::net {

// A socket's state word: its generation above bit 22, the closed flag, and below that the number
// of calls holding it. A handle is its slot's number times 4 with the generation above bit 22.
constexpr int kGenerationShift = 22;
constexpr std::uint64_t kClosed = std::uint64_t{1} << 21;
constexpr std::uint64_t kHolders = kClosed - 1;
constexpr std::uint64_t kLastGeneration = (std::uint64_t{1} << (64 - kGenerationShift)) - 1;
constexpr int kSlotBits = 20; // sockets open at once
constexpr int kChunkBits = 10;

// On a line of its own, so threads working on different sockets pass no line between them.
struct alignas(64) Socket {
    std::atomic<std::uint64_t> state{kClosed}; // a slot never used: closed under generation 0
    // Set by Add before the generation is published; read by holders only.
    int fd = -1;
    int type = 0;
    std::atomic<bool> bound{false};
    std::atomic<DWORD> sendTimeoutMs{0};    // as set with SO_SNDTIMEO
    std::uint32_t slot = 0;                 // its number, set when its chunk is made
    std::atomic<std::uint32_t> nextFree{0}; // the next free slot's number + 1 (0: none)

    bool Closed() const { return state.load(std::memory_order_acquire) & kClosed; }
    void MarkBound() {
        if (!bound.load(std::memory_order_relaxed)) bound.store(true, std::memory_order_relaxed);
    }
};

class SocketTable {
public:
    constexpr SocketTable() = default;
    SocketTable(const SocketTable&) = delete;
    SocketTable& operator=(const SocketTable&) = delete;

    // A handle for a fresh socket on fd; INVALID_SOCKET when the table is full (fd stays open).
    SOCKET Add(int fd, int type, bool bound);

    // The open socket h names, held for a call until Let; nullptr for a closed or foreign handle.
    Socket* Hold(SOCKET h) {
        Socket* s = Find(h);
        if (!s) return nullptr;
        const std::uint64_t open = OpenState(h);
        std::uint64_t st = s->state.load(std::memory_order_relaxed);
        do {
            if ((st & ~kHolders) != open) return nullptr;
        } while (!s->state.compare_exchange_weak(st, st + 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed));
        return s;
    }
    void Let(Socket& s) {
        const std::uint64_t st = s.state.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if ((st & (kClosed | kHolders)) == kClosed) Free(s);
    }

    // Closes the socket h names, waking the calls inside it; false for a closed or foreign handle.
    bool Close(SOCKET h);

private:
    static constexpr std::uint32_t kChunk = 1u << kChunkBits;
    static constexpr std::uint64_t kFreeSlot = (std::uint64_t{1} << (kSlotBits + 1)) - 1;

    // The state of the socket h names while it is open and no call holds it.
    static std::uint64_t OpenState(SOCKET h) { return h & ~((std::uint64_t{1} << kGenerationShift) - 1); }
    Socket* Find(SOCKET h) const {
        if (h & 3) return nullptr;
        const auto slot = static_cast<std::uint32_t>(h >> 2) & ((1u << kSlotBits) - 1);
        Socket* chunk = chunks_[slot >> kChunkBits].load(std::memory_order_acquire);
        return chunk ? &chunk[slot & (kChunk - 1)] : nullptr;
    }
    Socket& At(std::uint32_t slot) const {
        return chunks_[slot >> kChunkBits].load(std::memory_order_acquire)[slot & (kChunk - 1)];
    }
    Socket* Take();
    void Free(Socket& s);

    std::atomic<Socket*> chunks_[1u << (kSlotBits - kChunkBits)] = {};
    // The free slots, a stack: the top's number + 1 in the low bits (0: empty), above them a count
    // of changes, so that a pop never succeeds on a top that was popped and pushed meanwhile.
    alignas(64) std::atomic<std::uint64_t> free_{0};
    alignas(64) std::mutex growLock_; // guards used_ and the allocation of chunks
    std::uint32_t used_ = 0;          // slots ever taken into use
};

} // namespace zt::net

#pragma GCC visibility pop
