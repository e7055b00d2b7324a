#pragma once

#include <lzma.h>

// An allocator for liblzma whose large blocks are mapped on their own and
// unmapped when freed. The decoder frees and takes buffers of every size as
// its xz blocks come and go; from malloc's heap those would leave holes that
// stay resident, and the memory a run takes would outgrow the decoder's limit.
const lzma_allocator* mappedAllocator();
