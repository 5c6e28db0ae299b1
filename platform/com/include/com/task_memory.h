// Memory handed between callers and callees of interfaces (media types, strings, page lists).
// Thread-safe. Blocks come from the C heap, so any library of the process may free a block that
// another allocated.
#pragma once

#include "win/types.h"

// NULL when memory is short; a request for 0 bytes still gives a block of its own.
LPVOID CoTaskMemAlloc(SIZE_T bytes);
// NULL block: as CoTaskMemAlloc. 0 bytes: frees the block and answers NULL. When memory is short
// the answer is NULL and the old block is left as it was.
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
void CoTaskMemFree(LPVOID block); // NULL is fine
