/*
 * Streams bytes through liblzma's multithreaded xz encoder into a file descriptor, collecting
 * output in a 1 MiB buffer. The calls go in order: start once, then any number of write calls,
 * then finish, which drives the encoder to the stream's end and writes what the buffer still
 * holds.
 */
#include "XzStreamWriter.h"

#include <algorithm>

#include "FileWrite.h"

XzStreamWriter::XzStreamWriter(int fd) : m_fd(fd), m_out(size_t(1) << 20) {}

XzStreamWriter::~XzStreamWriter() { lzma_end(&m_stream); }

bool XzStreamWriter::start(int threads) {
  lzma_mt options{};
  // Zero or a negative thread count becomes one, so the encoder always gets at least one thread.
  options.threads = uint32_t(std::max(threads, 1));
  options.block_size = kBlockSize;
  options.preset = LZMA_PRESET_DEFAULT;
  options.check = LZMA_CHECK_CRC64;
  if (lzma_stream_encoder_mt(&m_stream, &options) != LZMA_OK) return false;
  m_stream.next_out = m_out.data();
  m_stream.avail_out = m_out.size();
  return true;
}

bool XzStreamWriter::write(const char* bytes, size_t length) {
  m_stream.next_in = reinterpret_cast<const uint8_t*>(bytes);
  m_stream.avail_in = length;
  return code(LZMA_RUN);
}

bool XzStreamWriter::finish() { return code(LZMA_FINISH) && flush(); }

bool XzStreamWriter::code(lzma_action action) {
  while (true) {
    const lzma_ret status = lzma_code(&m_stream, action);
    if (status == LZMA_STREAM_END) return true;
    if (status != LZMA_OK) return false;
    // A full buffer is written out and reset before coding goes on; a failed write stops the whole
    // stream.
    if (m_stream.avail_out == 0 && !flush()) return false;
    // With LZMA_RUN this returns once all input is taken; with LZMA_FINISH the loop ends only at
    // LZMA_STREAM_END or an error.
    if (action == LZMA_RUN && m_stream.avail_in == 0) return true;
  }
}

bool XzStreamWriter::flush() {
  // The bytes produced since the last reset; it may be zero.
  const size_t ready = m_out.size() - m_stream.avail_out;
  m_stream.next_out = m_out.data();
  m_stream.avail_out = m_out.size();
  return writeAll(m_fd, reinterpret_cast<const char*>(m_out.data()), int64_t(ready));
}
