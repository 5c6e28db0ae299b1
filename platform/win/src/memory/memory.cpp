/*
 * Provides the global, local, aligned and page allocation calls on top of malloc and mmap. The
 * Global and Local functions share one block table, so a handle from either family works with the
 * other. Page mappings have a separate table that remembers their lengths, and aligned blocks are
 * in neither. Each table is guarded by its own mutex, but the memory itself is not: callers must
 * not use a block while another thread resizes or frees it.
 */
#include "win/memory.h"

#include "win/error.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// A global or local block. A fixed block's handle is its address; a movable block's
// handle is a token from a range no allocation can occupy.
struct Block {
    void* data = nullptr;
    SIZE_T size = 0;
    bool movable = false;
    UINT locks = 0;
};

class BlockTable {
public:
    // The handle for a fixed block is the data pointer itself, so such a caller may use it without
    // locking. A movable block's token has to go through Lock to get an address.
    HANDLE Alloc(UINT flags, SIZE_T bytes) {
        // Zero-byte blocks still get storage so that the handle and address are unique.
        void* data = std::malloc(bytes ? bytes : 1);
        if (!data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (flags & GMEM_ZEROINIT) std::memset(data, 0, bytes);
        Block b{data, bytes, (flags & GMEM_MOVEABLE) != 0, 0};
        std::lock_guard lock(mutex_);
        HANDLE h = b.movable ? NextToken() : data;
        blocks_.emplace(h, b);
        return h;
    }

    // On success a movable block keeps its handle while its data may move; a fixed block's handle
    // is its address, so the caller must go on with the returned value. On failure the old block
    // and its entry remain valid.
    HANDLE ReAlloc(HANDLE h, SIZE_T bytes, UINT flags) {
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(h);
        if (it == blocks_.end()) return Invalid();
        Block& b = it->second;
        // A fixed block may move only when the caller allows it.
        if (!b.movable && !(flags & GMEM_MOVEABLE) && bytes > b.size) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // realloc leaves the old storage alone when it fails, so the entry is updated only after
        // the null check.
        void* data = std::realloc(b.data, bytes ? bytes : 1);
        if (!data) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Clears the added tail and keeps the old content: growing from 10 to 16 bytes clears
        // offsets 10 to 15.
        if ((flags & GMEM_ZEROINIT) && bytes > b.size)
            std::memset(static_cast<char*>(data) + b.size, 0, bytes - b.size);
        b.data = data;
        b.size = bytes;
        if (b.movable) return h;
        // Copied before the erase, which ends the life of the entry b refers to. The erase has to
        // come before the emplace because realloc may return the same address, and emplace does
        // nothing when the key is still present.
        Block moved = b;
        blocks_.erase(it);
        blocks_.emplace(data, moved);
        return data;
    }

    // The address is good until the block is resized or freed; the lock count does not stop either
    // of those calls.
    void* Lock(HANDLE h) {
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(h);
        if (it == blocks_.end()) return Invalid();
        if (it->second.movable) ++it->second.locks;
        return it->second.data;
    }

    // After two Lock calls the first Unlock returns TRUE and the second FALSE with ERROR_SUCCESS.
    // Callers need GetLastError to tell that from a real failure.
    BOOL Unlock(HANDLE h) {
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(h);
        if (it == blocks_.end()) return (Invalid(), FALSE);
        Block& b = it->second;
        if (!b.movable || b.locks == 0) {
            SetLastError(ERROR_NOT_LOCKED);
            return FALSE;
        }
        --b.locks;
        if (b.locks == 0) {
            SetLastError(ERROR_SUCCESS);
            return FALSE; // the designed platform answers FALSE with no error when unlocked
        }
        return TRUE;
    }

    SIZE_T Size(HANDLE h) {
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(h);
        if (it == blocks_.end()) return (Invalid(), 0);
        return it->second.size;
    }

    // Looks at each block in turn, so the cost grows with the number of live blocks. Only the
    // start address of a block is recognised, not a pointer into its middle.
    HANDLE HandleOf(const void* p) {
        std::lock_guard lock(mutex_);
        for (auto& [h, b] : blocks_)
            if (b.data == p) return h;
        return Invalid();
    }

    // Success is null and failure gives the handle back, the reverse of the allocating calls. Null
    // in counts as success, and a block is freed even while its lock count is above 0.
    HANDLE Free(HANDLE h) {
        if (!h) return nullptr;
        std::lock_guard lock(mutex_);
        auto it = blocks_.find(h);
        if (it == blocks_.end()) return (Invalid(), h);
        std::free(it->second.data);
        blocks_.erase(it);
        return nullptr;
    }

private:
    static constexpr DWORD ERROR_NOT_LOCKED = 158;
    static std::nullptr_t Invalid() {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Call with mutex_ held. The first token is 0x8000000000000010, and the counter does not go
    // back when a block is freed.
    HANDLE NextToken() {
        // Tokens live in the non-canonical upper half, where no heap address falls.
        next_ += 16;
        return reinterpret_cast<HANDLE>(0x8000'0000'0000'0000ull + next_);
    }

    std::mutex mutex_; // guards blocks_ and next_
    std::unordered_map<HANDLE, Block> blocks_;
    ULONGLONG next_ = 0;
};

BlockTable& Blocks() {
    static BlockTable table;
    return table;
}

// Page mappings and their lengths, for VirtualFree(MEM_RELEASE).
struct PageTable {
    std::mutex mutex; // guards sizes
    std::unordered_map<void*, SIZE_T> sizes;
};
PageTable& Pages() {
    static PageTable table;
    return table;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    return Blocks().Alloc(flags, bytes);
}
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    return Blocks().ReAlloc(mem, bytes, flags);
}
LPVOID GlobalLock(HGLOBAL mem) {
    return Blocks().Lock(mem);
}
BOOL GlobalUnlock(HGLOBAL mem) {
    return Blocks().Unlock(mem);
}
SIZE_T GlobalSize(HGLOBAL mem) {
    return Blocks().Size(mem);
}
HGLOBAL GlobalHandle(LPCVOID pointer) {
    return Blocks().HandleOf(pointer);
}
HGLOBAL GlobalFree(HGLOBAL mem) {
    return Blocks().Free(mem);
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    return Blocks().Alloc(flags, bytes);
}
HLOCAL LocalFree(HLOCAL mem) {
    return Blocks().Free(mem);
}

void* _aligned_malloc(SIZE_T bytes, SIZE_T alignment) {
    // posix_memalign demands a power of two that is a multiple of the pointer size, so smaller
    // requests are raised first.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    // A power of two has a single bit set: 32 & 31 is 0 and passes, 24 & 23 is 16 and is refused.
    if ((alignment & (alignment - 1)) != 0) {
        errno = EINVAL;
        return nullptr;
    }
    void* p = nullptr;
    if (posix_memalign(&p, alignment, bytes ? bytes : 1) != 0) return nullptr;
    return p;
}

void _aligned_free(void* p) {
    std::free(p);
}

// The system picks the place, so a requested address is refused. Reserve and commit both lead to
// the same complete mapping, with no later commit step.
LPVOID VirtualAlloc(LPVOID address, SIZE_T bytes, DWORD allocationType, DWORD protect) {
    if (address || bytes == 0 || !(allocationType & (MEM_COMMIT | MEM_RESERVE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Protection values other than the two tested below leave the pages without access.
    int prot = PROT_NONE;
    if (protect == PAGE_READWRITE)
        prot = PROT_READ | PROT_WRITE;
    else if (protect == PAGE_READONLY)
        prot = PROT_READ;
    void* p = mmap(nullptr, bytes, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard lock(Pages().mutex);
    Pages().sizes.emplace(p, bytes);
    return p;
}

BOOL VirtualFree(LPVOID address, SIZE_T bytes, DWORD freeType) {
    if (freeType != MEM_RELEASE || bytes != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SIZE_T size = 0;
    {
        std::lock_guard lock(Pages().mutex);
        auto it = Pages().sizes.find(address);
        if (it == Pages().sizes.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        size = it->second;
        // The entry goes before the pages are unmapped. In the other order another thread could be
        // given the same address by mmap, and its emplace would fail against the old entry.
        Pages().sizes.erase(it);
    }
    munmap(address, size);
    return TRUE;
}
