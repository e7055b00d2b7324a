#pragma once

#include <archive.h>
#include <lzma.h>

#include <cstdint>
#include <vector>

// Hands libarchive the tar held in an xz-compressed block of an open file. The
// block's xz blocks are decoded on every core while the memory they take stays
// within a limit; a block whose xz blocks need more is decoded on one thread.
// Anything but one whole xz stream filling the block exactly fails the read or
// the finish.
class XzBlockStream {
 public:
  // Room for the builder's xz blocks (8 MiB, with a dictionary of 8 MiB) on
  // up to eleven cores; with the setup itself an extraction stays within 256 MiB.
  static constexpr uint64_t kMemoryLimit = uint64_t(200) << 20;

  XzBlockStream(int fd, uint64_t offset, uint64_t size, uint64_t memoryLimit = kMemoryLimit);
  ~XzBlockStream();
  XzBlockStream(const XzBlockStream&) = delete;
  XzBlockStream& operator=(const XzBlockStream&) = delete;

  // Starts the decoder and opens `in` on what it decodes.
  bool open(archive* in);
  // Decodes what libarchive left after the tar's end: true when the xz stream
  // is whole and ends where the block does.
  bool finish();
  // The compressed bytes the decoder has taken in so far.
  uint64_t consumed() const { return m_stream.total_in; }
  // How far the work is, from 0 to the block's compressed size: the share of the
  // stream's uncompressed bytes handed to libarchive so far. The decoder reads
  // far ahead of what is written, so its input would tell the end too early;
  // only a stream whose index cannot be read is measured by that input.
  uint32_t position() const;
  // The most memory the decoder held at once, as it counts it.
  uint64_t peakMemory() const { return m_peakMemory; }

 private:
  static la_ssize_t readCallback(archive*, void* data, const void** bytes);
  la_ssize_t read(const void** bytes);
  bool refill();
  bool endsTheBlock() const;
  uint64_t indexedSize();
  bool readAt(uint64_t offset, size_t size);

  int m_fd;
  uint64_t m_start;
  uint64_t m_position;
  uint64_t m_end;
  uint64_t m_memoryLimit;
  uint64_t m_peakMemory = 0;
  uint64_t m_uncompressedSize = 0;
  uint64_t m_handedOut = 0;
  bool m_ended = false;
  lzma_stream m_stream = LZMA_STREAM_INIT;
  std::vector<uint8_t> m_in;
  std::vector<uint8_t> m_out;
};
