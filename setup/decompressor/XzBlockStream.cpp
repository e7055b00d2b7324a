#include "XzBlockStream.h"

#include <unistd.h>

#include <algorithm>

#include "MappedAllocator.h"

namespace {

constexpr size_t kInChunk = size_t(1) << 20;
// Small enough that libarchive, and so a cancel, gets its turn often even while every core
// decodes, and that the bar, which follows what libarchive is handed, moves in small steps.
constexpr size_t kOutChunk = size_t(256) << 10;

}  // namespace

XzBlockStream::XzBlockStream(int fd, uint64_t offset, uint64_t size, uint64_t memoryLimit)
    : m_fd(fd),
      m_start(offset),
      m_position(offset),
      m_end(offset + size),
      m_memoryLimit(memoryLimit),
      m_in(kInChunk),
      m_out(kOutChunk) {}

// The workers look for the stop between small steps of their xz blocks, so this does not wait long.
XzBlockStream::~XzBlockStream() { lzma_end(&m_stream); }

bool XzBlockStream::open(archive* in) {
  m_stream.allocator = mappedAllocator();
  lzma_mt options{};
  // A damaged xz block fails the read at once, not after the blocks before it are handed over.
  options.flags = LZMA_FAIL_FAST;
  options.threads = std::max(1u, lzma_cputhreads());
  options.memlimit_threading = m_memoryLimit;
  // Past the limit the decoder goes on in one thread rather than fail.
  options.memlimit_stop = UINT64_MAX;
  if (lzma_stream_decoder_mt(&m_stream, &options) != LZMA_OK) return false;
  m_uncompressedSize = indexedSize();
  return archive_read_open(in, this, nullptr, readCallback, nullptr) == ARCHIVE_OK;
}

la_ssize_t XzBlockStream::readCallback(archive*, void* data, const void** bytes) {
  return static_cast<XzBlockStream*>(data)->read(bytes);
}

// Every read but the last fills the whole chunk, so the bar moves by the same steps on any machine.
la_ssize_t XzBlockStream::read(const void** bytes) {
  *bytes = m_out.data();
  m_stream.next_out = m_out.data();
  m_stream.avail_out = m_out.size();
  while (!m_ended && m_stream.avail_out > 0) {
    if (m_stream.avail_in == 0 && !refill()) return ARCHIVE_FATAL;
    const lzma_ret status = lzma_code(&m_stream, m_position == m_end ? LZMA_FINISH : LZMA_RUN);
    m_peakMemory = std::max(m_peakMemory, lzma_memusage(&m_stream));
    if (status == LZMA_STREAM_END && !endsTheBlock()) return ARCHIVE_FATAL;
    if (status != LZMA_OK && status != LZMA_STREAM_END) return ARCHIVE_FATAL;
    m_ended = status == LZMA_STREAM_END;
  }
  const size_t got = m_out.size() - m_stream.avail_out;
  m_handedOut += got;
  return la_ssize_t(got);
}

uint32_t XzBlockStream::position() const {
  const uint64_t total = std::min<uint64_t>(m_end - m_start, UINT32_MAX);
  if (m_uncompressedSize == 0) return uint32_t(std::min(consumed(), total));
  // Monotonic, and exactly the total once the whole stream is handed over.
  const double share = double(std::min(m_handedOut, m_uncompressedSize)) / double(m_uncompressedSize);
  return uint32_t(share * double(total));
}

// The tar ends before its xz stream does: only the stream's end checks that nothing is cut off.
bool XzBlockStream::finish() {
  const void* bytes = nullptr;
  la_ssize_t got = 0;
  while ((got = read(&bytes)) > 0) {
  }
  return got == 0;
}

// Reads on from the block, and never a byte past its end; at the end the decoder gets nothing more.
bool XzBlockStream::refill() {
  const uint64_t wanted = std::min<uint64_t>(m_in.size(), m_end - m_position);
  if (wanted == 0) return true;
  const ssize_t got = ::pread(m_fd, m_in.data(), wanted, off_t(m_position));
  if (got <= 0) return false;
  m_position += uint64_t(got);
  m_stream.next_in = m_in.data();
  m_stream.avail_in = size_t(got);
  return true;
}

// The uncompressed size the index at the stream's end gives, or 0 when the index cannot be read
// or does not describe a stream filling the block. The block is outside input: every size it
// tells is checked against the block before anything is read.
uint64_t XzBlockStream::indexedSize() {
  const uint64_t size = m_end - m_start;
  if (size < 2 * LZMA_STREAM_HEADER_SIZE || !readAt(m_end - LZMA_STREAM_HEADER_SIZE, LZMA_STREAM_HEADER_SIZE))
    return 0;
  lzma_stream_flags footer{};
  if (lzma_stream_footer_decode(&footer, m_in.data()) != LZMA_OK) return 0;
  // At most one read's worth of index: the builder's blocks need a few kilobytes.
  if (footer.backward_size > std::min<uint64_t>(size - 2 * LZMA_STREAM_HEADER_SIZE, m_in.size()) ||
      !readAt(m_end - LZMA_STREAM_HEADER_SIZE - footer.backward_size, size_t(footer.backward_size)))
    return 0;
  lzma_index* index = nullptr;
  // Bounded already by the index's own size.
  uint64_t memoryLimit = UINT64_MAX;
  size_t used = 0;
  if (lzma_index_buffer_decode(&index, &memoryLimit, nullptr, m_in.data(), &used,
                               size_t(footer.backward_size)) != LZMA_OK)
    return 0;
  const bool fillsTheBlock = used == footer.backward_size && lzma_index_stream_size(index) == size;
  const uint64_t uncompressed = fillsTheBlock ? lzma_index_uncompressed_size(index) : 0;
  lzma_index_end(index, nullptr);
  return uncompressed;
}

// Reads `size` bytes of the block from `offset` into the input buffer, before decoding starts.
bool XzBlockStream::readAt(uint64_t offset, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t got = ::pread(m_fd, m_in.data() + done, size - done, off_t(offset + done));
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

// Bytes after the xz stream are no part of it: the block is damaged.
bool XzBlockStream::endsTheBlock() const { return m_stream.avail_in == 0 && m_position == m_end; }
