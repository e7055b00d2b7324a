/*
 * Gives liblzma an allocator that takes blocks under 1 MiB from malloc and larger ones from
 * anonymous private mmap. Each block begins with a header that records its total length, so
 * release knows how to give the block back.
 */
#include "MappedAllocator.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Smaller blocks are many and short-lived: malloc serves them better.
constexpr size_t kMappedFrom = size_t(1) << 20;
// Each block starts with its length, and keeps malloc's alignment after it.
constexpr size_t kHeader = alignof(std::max_align_t);

void* take(size_t length) {
  if (length < kMappedFrom) return std::malloc(length);
  void* block = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void* allocate(void*, size_t count, size_t size) {
  // Refuses a count and size whose product plus the header would pass SIZE_MAX, so length cannot
  // wrap around to a small block.
  if (size != 0 && count > (SIZE_MAX - kHeader) / size) return nullptr;
  const size_t length = count * size + kHeader;
  void* block = take(length);
  if (!block) return nullptr;
  *static_cast<size_t*>(block) = length;
  return static_cast<char*>(block) + kHeader;
}

void release(void*, void* bytes) {
  if (!bytes) return;
  void* block = static_cast<char*>(bytes) - kHeader;
  const size_t length = *static_cast<size_t*>(block);
  // The stored length includes the header, so it equals what take received and picks the same path
  // back: free below kMappedFrom, munmap of the full mapping above it.
  if (length < kMappedFrom)
    std::free(block);
  else
    ::munmap(block, length);
}

const lzma_allocator kAllocator{allocate, release, nullptr};

}  // namespace

const lzma_allocator* mappedAllocator() { return &kAllocator; }
