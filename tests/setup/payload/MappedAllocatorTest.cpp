#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "MappedAllocator.h"

namespace {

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

TEST(MappedAllocatorTest, ASizeThatOverflowsGetsNothing) {
  const lzma_allocator* allocator = mappedAllocator();
  EXPECT_EQ(allocator->alloc(allocator->opaque, 2, SIZE_MAX / 2 + 1), nullptr);
  EXPECT_EQ(allocator->alloc(allocator->opaque, 1, SIZE_MAX), nullptr);
}

}  // namespace
