/*
 * Serves the task allocator from the C heap; zero bytes still yield a block, since malloc(0) may
 * return null.
 */
#include "com/task_memory.h"

#include <cstdlib>

LPVOID CoTaskMemAlloc(SIZE_T bytes) {
    return std::malloc(bytes ? bytes : 1);
}

LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
    if (!block) return CoTaskMemAlloc(bytes);
    if (!bytes) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, bytes);
}

void CoTaskMemFree(LPVOID block) {
    std::free(block);
}
