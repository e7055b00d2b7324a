#include "XzBlockStream.h"

#include <unistd.h>

#include <algorithm>

#include "MappedAllocator.h"

namespace {

constexpr size_t kInChunk = size_t(1) << 20;
// Small enough that libarchive, and so a cancel, gets its turn often even while every core decodes.
constexpr size_t kOutChunk = size_t(1) << 20;

}  // namespace

XzBlockStream::XzBlockStream(int fd, uint64_t offset, uint64_t size, uint64_t memoryLimit)
    : m_fd(fd),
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
  return archive_read_open(in, this, nullptr, readCallback, nullptr) == ARCHIVE_OK;
}

la_ssize_t XzBlockStream::readCallback(archive*, void* data, const void** bytes) {
  return static_cast<XzBlockStream*>(data)->read(bytes);
}

la_ssize_t XzBlockStream::read(const void** bytes) {
  *bytes = m_out.data();
  if (m_ended) return 0;
  m_stream.next_out = m_out.data();
  m_stream.avail_out = m_out.size();
  while (m_stream.avail_out == m_out.size()) {
    if (m_stream.avail_in == 0 && !refill()) return ARCHIVE_FATAL;
    const lzma_ret status = lzma_code(&m_stream, m_position == m_end ? LZMA_FINISH : LZMA_RUN);
    m_peakMemory = std::max(m_peakMemory, lzma_memusage(&m_stream));
    if (status == LZMA_STREAM_END) {
      if (!endsTheBlock()) return ARCHIVE_FATAL;
      m_ended = true;
      break;
    }
    if (status != LZMA_OK) return ARCHIVE_FATAL;
  }
  return la_ssize_t(m_out.size() - m_stream.avail_out);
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

// Bytes after the xz stream are no part of it: the block is damaged.
bool XzBlockStream::endsTheBlock() const { return m_stream.avail_in == 0 && m_position == m_end; }
