#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <map>
#include <memory>
#include <optional>
#include <random>

#include "DecompressorTestSupport.h"
#include "UniqueFd.h"
#include "XzBlockStream.h"

namespace {

using Members = std::map<QByteArray, QByteArray>;

// One xz block of an xz stream: where it starts in the stream, and its bytes.
struct XzBlock {
  qsizetype offset;
  qsizetype size;
};

class XzBlockStreamTest : public DecompressorTest {
 protected:
  static constexpr uint64_t kSmallXzBlocks = 65536;
  static constexpr uint64_t kOneXzBlock = 0;

  // A package that does not compress and a text that does, over many small xz blocks.
  static Members installerMembers() {
    std::mt19937 random(7);
    QByteArray package(400000, Qt::Uninitialized);
    for (char& byte : package) byte = char(random());
    QByteArray text;
    for (int line = 0; text.size() < 600000; ++line)
      text += "line " + QByteArray::number(line) + " of the notes\n";
    return {{"app.msi", package}, {"data/notes.txt", text}, {"data/empty", {}}};
  }

  static QByteArray tarOf(const Members& members) {
    QByteArray tar;
    std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_new(), &archive_write_free);
    archive_write_set_format_pax_restricted(out.get());
    const auto append = [](archive*, void* data, const void* bytes, size_t size) -> la_ssize_t {
      static_cast<QByteArray*>(data)->append(static_cast<const char*>(bytes), qsizetype(size));
      return la_ssize_t(size);
    };
    EXPECT_EQ(archive_write_open(out.get(), &tar, nullptr, append, nullptr), ARCHIVE_OK);
    for (const auto& [name, bytes] : members) {
      std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                          &archive_entry_free);
      archive_entry_set_pathname(entry.get(), name.constData());
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), 0644);
      archive_entry_set_size(entry.get(), bytes.size());
      EXPECT_EQ(archive_write_header(out.get(), entry.get()), ARCHIVE_OK);
      EXPECT_EQ(archive_write_data(out.get(), bytes.constData(), size_t(bytes.size())), bytes.size());
    }
    EXPECT_EQ(archive_write_close(out.get()), ARCHIVE_OK);
    return tar;
  }

  // An xz stream of `data` in xz blocks of `blockSize` bytes, or in one as a single thread writes it.
  static QByteArray xzOf(const QByteArray& data, uint64_t blockSize) {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_mt options{};
    options.threads = 2;
    options.block_size = blockSize;
    options.check = LZMA_CHECK_CRC64;
    const lzma_ret started = blockSize == kOneXzBlock ? lzma_easy_encoder(&stream, 0, LZMA_CHECK_CRC64)
                                                      : lzma_stream_encoder_mt(&stream, &options);
    EXPECT_EQ(started, LZMA_OK);
    stream.next_in = reinterpret_cast<const uint8_t*>(data.constData());
    stream.avail_in = size_t(data.size());
    QByteArray xz;
    lzma_ret status = LZMA_OK;
    while (status == LZMA_OK) {
      uint8_t chunk[65536];
      stream.next_out = chunk;
      stream.avail_out = sizeof chunk;
      status = lzma_code(&stream, LZMA_FINISH);
      xz.append(reinterpret_cast<const char*>(chunk), qsizetype(sizeof chunk - stream.avail_out));
    }
    EXPECT_EQ(status, LZMA_STREAM_END);
    lzma_end(&stream);
    return xz;
  }

  // The xz blocks of `xz`, from the index at its end.
  static std::vector<XzBlock> xzBlocksOf(const QByteArray& xz) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(xz.constData());
    lzma_stream_flags footer{};
    EXPECT_EQ(lzma_stream_footer_decode(&footer, bytes + xz.size() - LZMA_STREAM_HEADER_SIZE), LZMA_OK);
    lzma_index* index = nullptr;
    uint64_t memoryLimit = UINT64_MAX;
    size_t position = 0;
    const qsizetype indexAt = xz.size() - LZMA_STREAM_HEADER_SIZE - qsizetype(footer.backward_size);
    EXPECT_EQ(lzma_index_buffer_decode(&index, &memoryLimit, nullptr, bytes + indexAt, &position,
                                       size_t(footer.backward_size)),
              LZMA_OK);
    std::vector<XzBlock> blocks;
    lzma_index_iter it;
    lzma_index_iter_init(&it, index);
    while (!lzma_index_iter_next(&it, LZMA_INDEX_ITER_BLOCK))
      blocks.push_back({qsizetype(it.block.compressed_file_offset), qsizetype(it.block.total_size)});
    lzma_index_end(index, nullptr);
    return blocks;
  }

  // A setup whose compressed block holds `block` as it is.
  QString payloadHolding(const QByteArray& block) {
    const QString out = m_work + "/xz.bin";
    EXPECT_TRUE(build(out, {"--file", "2:7:KVTdecompress.so=" + decompressorPath(), "--file",
                            "2:6:pkg\\app.lzma=" + source("app.lzma", block)}));
    return out;
  }

  // Runs the decompressor on a setup holding `block`, into a folder that holds a file of its own.
  int extractInto(const QString& destination, const QByteArray& block, IExtractProgress* progress = nullptr) {
    writeFile(destination + "mine.txt", "mine");
    return runDecompressor(payloadHolding(block), QFile::encodeName(destination), progress);
  }

  // What libarchive reads through `stream`: the members, or nothing when a read fails.
  static std::optional<Members> readThrough(XzBlockStream& stream) {
    std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), &archive_read_free);
    archive_read_support_format_tar(in.get());
    if (!stream.open(in.get())) return std::nullopt;
    Members members;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
      QByteArray& bytes = members[archive_entry_pathname(entry)];
      char chunk[65536];
      la_ssize_t got = 0;
      while ((got = archive_read_data(in.get(), chunk, sizeof chunk)) > 0) bytes.append(chunk, got);
      if (got < 0) return std::nullopt;
    }
    return status == ARCHIVE_EOF && stream.finish() ? std::optional(members) : std::nullopt;
  }
};

// Stops at the first step, while the other xz blocks are still being decoded.
class CancelAtOnce : public IExtractProgress {
 public:
  void begin(uint32_t) override {}
  int step(uint32_t) override { return 1; }
  int cancelled() override { return 0; }
  void writeFailed(int, const char*) override {}
};

TEST_F(XzBlockStreamTest, ABlockOfManyXzBlocksOrOfOneExtractsByteForByte) {
  const struct {
    const char* what;
    uint64_t blockSize;
  } cases[] = {{"many", kSmallXzBlocks}, {"one", kOneXzBlock}};
  const Members members = installerMembers();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray xz = xzOf(tarOf(members), c.blockSize);
    EXPECT_EQ(xzBlocksOf(xz).size() > 1, c.blockSize == kSmallXzBlocks);
    const QString destination = folder(QString("whole-") + c.what);
    ASSERT_EQ(extractInto(destination, xz), 0);
    EXPECT_EQ(tree(destination), QStringList({"app.msi", "data/empty", "data/notes.txt", "mine.txt"}));
    for (const auto& [name, bytes] : members)
      EXPECT_EQ(readFile(destination + name), bytes) << name.constData();
  }
}

// Each xz block's check is its own: damage in any of them fails the block, and what came out of
// the blocks before it goes too. The block is one xz stream, exactly: a byte less or more fails.
TEST_F(XzBlockStreamTest, DamageInAnyXzBlockOrAStreamCutOrLongerFailsAndLeavesNothing) {
  const QByteArray xz = xzOf(tarOf(installerMembers()), kSmallXzBlocks);
  const std::vector<XzBlock> blocks = xzBlocksOf(xz);
  ASSERT_GE(blocks.size(), 3u);
  const auto damaged = [&](const XzBlock& block) {
    QByteArray bytes = xz;
    bytes[block.offset + block.size / 2] ^= 0x01;
    return bytes;
  };
  const struct {
    const char* what;
    QByteArray block;
  } cases[] = {
      {"the first xz block damaged", damaged(blocks.front())},
      {"a middle xz block damaged", damaged(blocks[blocks.size() / 2])},
      {"the last xz block damaged", damaged(blocks.back())},
      {"one byte short", xz.chopped(1)},
      {"half", xz.left(xz.size() / 2)},
      {"one byte more", xz + 'x'},
      {"stream padding", xz + QByteArray(4, '\0')},
      {"a second stream", xz + xzOf("more", kOneXzBlock)},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString destination = folder("failed" + QString::number(n++));
    EXPECT_GT(extractInto(destination, c.block), 0);
    EXPECT_EQ(tree(destination), QStringList{"mine.txt"});
  }
}

TEST_F(XzBlockStreamTest, ACancelWhileTheXzBlocksDecodeLeavesNothing) {
  Members members = installerMembers();
  members["data/more.txt"] = members["data/notes.txt"].repeated(8);
  const QString destination = folder("cancelled");
  CancelAtOnce cancel;
  EXPECT_LT(extractInto(destination, xzOf(tarOf(members), kSmallXzBlocks), &cancel), 0);
  EXPECT_EQ(tree(destination), QStringList{"mine.txt"});
}

// The bytes around the block are no part of it: a read past its end would find a second stream.
TEST_F(XzBlockStreamTest, TheBlockIsReadFromItsOffsetToItsEndAndNoFurther) {
  const Members members = installerMembers();
  const QByteArray xz = xzOf(tarOf(members), kSmallXzBlocks);
  const QByteArray before(1000, 'b');
  const UniqueFd file(::open(QFile::encodeName(source("file", before + xz + xz)).constData(), O_RDONLY));
  XzBlockStream stream(file.get(), uint64_t(before.size()), uint64_t(xz.size()));
  EXPECT_EQ(readThrough(stream), members);
  EXPECT_EQ(stream.consumed(), uint64_t(xz.size()));
}

// Below what one xz block needs on a thread of its own, the stream is decoded on one thread in
// what that needs; above, the decoder holds no more than the limit, however many cores there are.
TEST_F(XzBlockStreamTest, TheDecoderStaysWithinItsMemoryLimitAndDecodesBelowIt) {
  const Members members = installerMembers();
  const QString path = source("block.xz", xzOf(tarOf(members), kSmallXzBlocks));
  const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY));
  lzma_options_lzma preset{};
  ASSERT_FALSE(lzma_lzma_preset(&preset, 0));
  const lzma_filter lzma2[] = {{LZMA_FILTER_LZMA2, &preset}, {LZMA_VLI_UNKNOWN, nullptr}};
  const uint64_t oneThread = lzma_raw_decoder_memusage(lzma2);
  const uint64_t mebibyte = uint64_t(1) << 20;
  const struct {
    uint64_t limit;
    uint64_t most;  // the most the decoder may hold
  } cases[] = {{1, oneThread}, {mebibyte, mebibyte}, {4 * mebibyte, 4 * mebibyte}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    XzBlockStream stream(file.get(), 0, uint64_t(QFileInfo(path).size()), c.limit);
    EXPECT_EQ(readThrough(stream), members);
    EXPECT_GT(stream.peakMemory(), 0u);
    EXPECT_LE(stream.peakMemory(), c.most);
  }
}

}  // namespace
