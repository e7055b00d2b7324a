#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Compresses what is written to it into one xz stream on a file, on every
// core, in xz blocks of a fixed size. The setup's decompressor decodes such
// blocks side by side within a memory limit: the smaller they are, the more
// of them fit at once.
class XzStreamWriter {
 public:
  // The dictionary's size at the default level: smaller blocks would only compress worse.
  static constexpr uint64_t kBlockSize = uint64_t(8) << 20;

  explicit XzStreamWriter(int fd);
  ~XzStreamWriter();
  XzStreamWriter(const XzStreamWriter&) = delete;
  XzStreamWriter& operator=(const XzStreamWriter&) = delete;

  bool start(int threads);
  bool write(const char* bytes, size_t length);
  // Ends the stream and writes what is left of it.
  bool finish();

 private:
  bool code(lzma_action action);
  bool flush();

  int m_fd;
  lzma_stream m_stream = LZMA_STREAM_INIT;
  std::vector<uint8_t> m_out;
};
