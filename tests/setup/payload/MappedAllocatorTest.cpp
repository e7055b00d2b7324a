#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MappedAllocator.h"

namespace {

// malloc keeps in its heap all it frees while this lives, blocks of up to 32 MiB included: a
// page given back to the system can then only be one the allocator mapped on its own.
class MallocKeepsWhatItFrees {
 public:
  MallocKeepsWhatItFrees() {
    EXPECT_EQ(mallopt(M_MMAP_THRESHOLD, 32 << 20), 1);
    EXPECT_EQ(mallopt(M_TRIM_THRESHOLD, INT_MAX), 1);
  }
  ~MallocKeepsWhatItFrees() {
    mallopt(M_MMAP_THRESHOLD, 128 << 10);
    mallopt(M_TRIM_THRESHOLD, 128 << 10);
  }
};

// Whether the page holding `byte` is mapped in the process.
bool isMapped(const void* byte) {
  const uintptr_t pageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
  unsigned char resident = 0;
  return ::mincore(reinterpret_cast<void*>(uintptr_t(byte) & ~(pageSize - 1)), pageSize, &resident) == 0;
}

// Blocks of every size, on either side of where the allocator maps them on their own, hold what
// is written to them, aligned as malloc aligns.
TEST(MappedAllocatorTest, BlocksOfEverySizeHoldTheirBytes) {
  const lzma_allocator* allocator = mappedAllocator();
  const size_t mebibyte = size_t(1) << 20;
  for (const size_t size :
       {size_t(1), mebibyte - 17, mebibyte - 16, mebibyte - 15, mebibyte, 24 * mebibyte}) {
    SCOPED_TRACE(size);
    auto* bytes = static_cast<unsigned char*>(allocator->alloc(allocator->opaque, 1, size));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % alignof(std::max_align_t), 0u);
    std::memset(bytes, 0xa5, size);
    EXPECT_EQ(bytes[0], 0xa5);
    EXPECT_EQ(bytes[size - 1], 0xa5);
    allocator->free(allocator->opaque, bytes);
  }
  allocator->free(allocator->opaque, nullptr);
}

// The decoder's large buffers go back to the system as soon as it frees them; smaller ones stay
// with malloc.
TEST(MappedAllocatorTest, AFreedLargeBlockGoesBackToTheSystemAndASmallOneStaysWithMalloc) {
  const MallocKeepsWhatItFrees keeping;
  const lzma_allocator* allocator = mappedAllocator();
  const size_t mebibyte = size_t(1) << 20;
  const struct {
    size_t size;
    bool givenBack;
  } cases[] = {{mebibyte - 17, false}, {mebibyte - 16, true}, {24 * mebibyte, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto* bytes = static_cast<unsigned char*>(allocator->alloc(allocator->opaque, 1, c.size));
    ASSERT_NE(bytes, nullptr);
    std::memset(bytes, 0xa5, c.size);
    const unsigned char* last = bytes + c.size - 1;
    EXPECT_TRUE(isMapped(bytes));
    EXPECT_TRUE(isMapped(last));
    allocator->free(allocator->opaque, bytes);
    const bool firstMapped = isMapped(bytes);
    const bool lastMapped = isMapped(last);
    EXPECT_EQ(firstMapped, !c.givenBack);
    EXPECT_EQ(lastMapped, !c.givenBack);
  }
}

TEST(MappedAllocatorTest, ASizeThatOverflowsGetsNothing) {
  const lzma_allocator* allocator = mappedAllocator();
  EXPECT_EQ(allocator->alloc(allocator->opaque, 2, SIZE_MAX / 2 + 1), nullptr);
  EXPECT_EQ(allocator->alloc(allocator->opaque, 1, SIZE_MAX), nullptr);
}

}  // namespace
