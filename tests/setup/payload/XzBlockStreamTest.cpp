#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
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

// A member of a tar: `bytes` begins its data, zeros fill it to `size`.
struct TarMember {
  QByteArray name;
  qint64 size;
  QByteArray bytes;
};

// The bytes a tar writer kept, up to `keep`.
struct Kept {
  QByteArray bytes;
  qsizetype keep;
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
    std::vector<TarMember> list;
    for (const auto& [name, bytes] : members) list.push_back({name, bytes.size(), bytes});
    return tarStart(list, std::numeric_limits<qsizetype>::max());
  }

  // The first `keep` bytes of a tar of `members`.
  static QByteArray tarStart(const std::vector<TarMember>& members, qsizetype keep) {
    Kept tar{{}, keep};
    std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_new(), &archive_write_free);
    archive_write_set_format_pax_restricted(out.get());
    const auto append = [](archive*, void* data, const void* bytes, size_t size) -> la_ssize_t {
      auto* kept = static_cast<Kept*>(data);
      kept->bytes.append(static_cast<const char*>(bytes),
                         std::min(qsizetype(size), kept->keep - kept->bytes.size()));
      return la_ssize_t(size);
    };
    EXPECT_EQ(archive_write_open(out.get(), &tar, nullptr, append, nullptr), ARCHIVE_OK);
    for (const TarMember& member : members) {
      std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                          &archive_entry_free);
      archive_entry_set_pathname(entry.get(), member.name.constData());
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_perm(entry.get(), 0644);
      archive_entry_set_size(entry.get(), member.size);
      EXPECT_EQ(archive_write_header(out.get(), entry.get()), ARCHIVE_OK);
      EXPECT_EQ(archive_write_data(out.get(), member.bytes.constData(), size_t(member.bytes.size())),
                member.bytes.size());
    }
    EXPECT_EQ(archive_write_close(out.get()), ARCHIVE_OK);
    return tar.bytes;
  }

  // A stream of `count` xz blocks of `blockSize` bytes holding a tar of one member of zeros that
  // nearly fills them. Each distinct xz block is compressed once, so that a stream of many large
  // ones is made in the time of two.
  static QByteArray zerosInXzBlocks(qsizetype blockSize, int count) {
    const TarMember zeros{"zeros", zerosSize(blockSize, count), {}};
    return xzOfRepeatedBlocks(tarStart({zeros}, blockSize), QByteArray(blockSize, '\0'), count);
  }

  // Room for the tar's header and end in the last block: zeros follow the tar to the stream's end.
  static qint64 zerosSize(qsizetype blockSize, int count) { return qint64(blockSize) * count - 16384; }

  // An xz stream whose first xz block holds `first` and whose `count - 1` others each hold `rest`,
  // with their sizes in their headers, as a multi-threaded encoder writes them.
  static QByteArray xzOfRepeatedBlocks(const QByteArray& first, const QByteArray& rest, int count) {
    lzma_options_lzma preset{};
    EXPECT_FALSE(lzma_lzma_preset(&preset, 0));
    lzma_filter lzma2[] = {{LZMA_FILTER_LZMA2, &preset}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_index* index = lzma_index_init(nullptr);
    const auto encoded = [&](const QByteArray& data) {
      lzma_block block{};
      block.check = LZMA_CHECK_CRC64;
      block.filters = lzma2;
      QByteArray bytes(qsizetype(lzma_block_buffer_bound(size_t(data.size()))), Qt::Uninitialized);
      size_t size = 0;
      EXPECT_EQ(lzma_block_buffer_encode(&block, nullptr, bytesOf(data), size_t(data.size()), bytesOf(bytes),
                                         &size, size_t(bytes.size())),
                LZMA_OK);
      bytes.truncate(qsizetype(size));
      return std::pair(bytes, lzma_block_unpadded_size(&block));
    };
    const auto [firstBlock, firstUnpadded] = encoded(first);
    const auto [restBlock, restUnpadded] = encoded(rest);
    lzma_stream_flags flags{};
    flags.check = LZMA_CHECK_CRC64;
    QByteArray xz(LZMA_STREAM_HEADER_SIZE, Qt::Uninitialized);
    EXPECT_EQ(lzma_stream_header_encode(&flags, bytesOf(xz)), LZMA_OK);
    xz += firstBlock;
    EXPECT_EQ(lzma_index_append(index, nullptr, firstUnpadded, lzma_vli(first.size())), LZMA_OK);
    for (int block = 1; block < count; ++block) {
      xz += restBlock;
      EXPECT_EQ(lzma_index_append(index, nullptr, restUnpadded, lzma_vli(rest.size())), LZMA_OK);
    }
    QByteArray indexBytes(qsizetype(lzma_index_size(index)), Qt::Uninitialized);
    size_t written = 0;
    EXPECT_EQ(lzma_index_buffer_encode(index, bytesOf(indexBytes), &written, size_t(indexBytes.size())),
              LZMA_OK);
    flags.backward_size = lzma_index_size(index);
    lzma_index_end(index, nullptr);
    return xz + indexBytes + footerOf(flags);
  }

  static QByteArray footerOf(const lzma_stream_flags& flags) {
    QByteArray footer(LZMA_STREAM_HEADER_SIZE, Qt::Uninitialized);
    EXPECT_EQ(lzma_stream_footer_encode(&flags, bytesOf(footer)), LZMA_OK);
    return footer;
  }

  static uint8_t* bytesOf(QByteArray& bytes) { return reinterpret_cast<uint8_t*>(bytes.data()); }
  static const uint8_t* bytesOf(const QByteArray& bytes) {
    return reinterpret_cast<const uint8_t*>(bytes.constData());
  }

  // An xz stream of exactly `length` bytes, of one xz block holding a tar of random bytes: the
  // member's size is tried until the stream's is right.
  static QByteArray xzOfLength(qsizetype length) {
    std::mt19937 random(11);
    QByteArray noise(length, Qt::Uninitialized);
    for (char& byte : noise) byte = char(random());
    // Random bytes are stored as they are: the stream is the member and a kilobyte of tar and xz.
    qsizetype size = length - 1024;
    for (int tries = 0; tries < 8; ++tries) {
      const QByteArray xz = xzOf(tarOf({{"noise", noise.left(size)}}), kOneXzBlock);
      if (xz.size() == length) return xz;
      size += length - xz.size();
    }
    ADD_FAILURE() << "no stream of " << length << " bytes";
    return {};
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

  // The size of the index at the end of `xz`, as its footer tells.
  static uint64_t indexSizeOf(const QByteArray& xz) {
    lzma_stream_flags footer{};
    EXPECT_EQ(lzma_stream_footer_decode(&footer, bytesOf(xz) + xz.size() - LZMA_STREAM_HEADER_SIZE), LZMA_OK);
    return footer.backward_size;
  }

  // The xz blocks of `xz`, from the index at its end.
  static std::vector<XzBlock> xzBlocksOf(const QByteArray& xz) {
    const uint64_t indexSize = indexSizeOf(xz);
    lzma_index* index = nullptr;
    uint64_t memoryLimit = UINT64_MAX;
    size_t position = 0;
    const qsizetype indexAt = xz.size() - LZMA_STREAM_HEADER_SIZE - qsizetype(indexSize);
    EXPECT_EQ(lzma_index_buffer_decode(&index, &memoryLimit, nullptr, bytesOf(xz) + indexAt, &position,
                                       size_t(indexSize)),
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
    Members members;
    const bool read = readEach(stream, [&](const char* name, const char* bytes, la_ssize_t size) {
      members[name].append(bytes, size);
    });
    return read ? std::optional(members) : std::nullopt;
  }

  // Hands `take` each piece of each member libarchive reads through `stream`, with the member's
  // name, an empty piece first: true when the tar and the stream were read whole.
  template <typename Take>
  static bool readEach(XzBlockStream& stream, Take take) {
    std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), &archive_read_free);
    archive_read_support_format_tar(in.get());
    if (!stream.open(in.get())) return false;
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(in.get(), &entry)) == ARCHIVE_OK) {
      char chunk[65536];
      take(archive_entry_pathname(entry), chunk, 0);
      la_ssize_t got = 0;
      while ((got = archive_read_data(in.get(), chunk, sizeof chunk)) > 0)
        take(archive_entry_pathname(entry), chunk, got);
      if (got < 0) return false;
    }
    return status == ARCHIVE_EOF && stream.finish();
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

// Keeps the total and every position the decompressor reports.
class Positions : public IExtractProgress {
 public:
  uint32_t total = 0;
  std::vector<uint32_t> reported;

  void begin(uint32_t all) override { total = all; }
  int step(uint32_t position) override {
    reported.push_back(position);
    return 0;
  }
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

// However many cores want an xz block, the decoder takes no more than 200 MiB, so that with the
// setup itself an extraction stays within 256 MiB; and what it decodes is right.
TEST_F(XzBlockStreamTest, TheDecoderHoldsNoMoreThanItsLimitWhateverTheCores) {
  const uint64_t limit = uint64_t(200) << 20;
  const qsizetype blockSize = qsizetype(32) << 20;
  const int blocks = int(std::max(8u, lzma_cputhreads() + 1));
  const QString path = source("zeros.xz", zerosInXzBlocks(blockSize, blocks));
  const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY));
  XzBlockStream stream(file.get(), 0, uint64_t(QFileInfo(path).size()));
  std::map<QByteArray, qint64> sizes;
  qint64 notZero = 0;
  EXPECT_TRUE(readEach(stream, [&](const char* name, const char* bytes, la_ssize_t size) {
    sizes[name] += size;
    notZero += std::count_if(bytes, bytes + size, [](char byte) { return byte != 0; });
  }));
  EXPECT_EQ(sizes, (std::map<QByteArray, qint64>{{"zeros", zerosSize(blockSize, blocks)}}));
  EXPECT_EQ(notZero, 0);
  EXPECT_GT(stream.peakMemory(), 0u);
  EXPECT_LE(stream.peakMemory(), limit);
}

// The decoder reads an xz block's header as soon as it has handed the block before it to a thread,
// and a thread is always free for the first: damage in the second xz block's header is found
// before any of the first is due, whatever the cores and however slow they are.
TEST_F(XzBlockStreamTest, ADamagedXzBlockHeaderFailsTheReadBeforeTheXzBlockBeforeItIsHandedOver) {
  const QByteArray whole = zerosInXzBlocks(qsizetype(8) << 20, 4);
  QByteArray damaged = whole;
  damaged[xzBlocksOf(whole)[1].offset + 2] ^= 0x01;
  const QString path = source("damaged.xz", damaged);
  const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY));
  XzBlockStream stream(file.get(), 0, uint64_t(damaged.size()));
  qint64 handedOver = 0;
  EXPECT_FALSE(readEach(stream, [&](const char*, const char*, la_ssize_t size) { handedOver += size; }));
  EXPECT_LE(handedOver, qint64(1) << 20);
}

// The block is read in pieces of 1 MiB: a stream ending where a piece does still has to end where
// the block does.
TEST_F(XzBlockStreamTest, AStreamEndingWithAPieceReadIsWholeOnlyWhenItEndsTheBlock) {
  const QByteArray xz = xzOfLength(qsizetype(1) << 20);
  ASSERT_EQ(xz.size(), qsizetype(1) << 20);
  const struct {
    const char* what;
    QByteArray block;
    bool whole;
  } cases[] = {{"the stream alone", xz, true},
               {"a byte after it", xz + 'x', false},
               {"stream padding after it", xz + QByteArray(4, '\0'), false},
               {"a byte short", xz.chopped(1), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = source("piece.xz", c.block);
    const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY));
    XzBlockStream stream(file.get(), 0, uint64_t(c.block.size()));
    EXPECT_EQ(readThrough(stream).has_value(), c.whole);
  }
}

// The decoder reads far ahead of what is written: with two xz blocks it takes in the second as
// soon as a thread is free for it, at the latest once the first is decoded, long before that is
// written. The bar follows the members written instead, from the first to the last.
TEST_F(XzBlockStreamTest, ThePositionFollowsTheMembersWritten) {
  const int count = 3000;
  Members members;
  for (int member = 0; member < count; ++member)
    members[QByteArray::number(10000 + member) + ".txt"] = QByteArray(4096, char('a' + member % 26));
  const QByteArray tar = tarOf(members);
  const QByteArray xz = xzOf(tar, uint64_t(tar.size() + 1) / 2);
  ASSERT_EQ(xzBlocksOf(xz).size(), 2u);
  Positions positions;
  ASSERT_EQ(extractInto(folder("small"), xz, &positions), 0);
  EXPECT_EQ(positions.total, uint32_t(xz.size()));
  // A member's data is written in one piece, or two where a read of the stream ends in it.
  ASSERT_GE(positions.reported.size(), size_t(count));
  EXPECT_TRUE(std::is_sorted(positions.reported.begin(), positions.reported.end()));
  EXPECT_EQ(positions.reported.back(), positions.total);
  const double halfway = double(positions.reported[count / 2]) / positions.total;
  EXPECT_NEAR(halfway, 0.5, 0.03);
}

// Where the index at the stream's end cannot be read the bar follows the compressed bytes taken
// in, as it would for a stream without one; the stream fails at its end anyway.
TEST_F(XzBlockStreamTest, AnIndexThatCannotBeReadLeavesThePositionToTheCompressedBytes) {
  const QByteArray xz = xzOf(tarOf(installerMembers()), kSmallXzBlocks);
  const qsizetype indexAt = xz.size() - LZMA_STREAM_HEADER_SIZE - qsizetype(indexSizeOf(xz));
  QByteArray damagedIndex = xz;
  damagedIndex[indexAt + 1] ^= 0x01;
  lzma_stream_flags pastTheBlock{};
  pastTheBlock.check = LZMA_CHECK_CRC64;
  pastTheBlock.backward_size = uint64_t(xz.size()) - 2 * LZMA_STREAM_HEADER_SIZE + 4;
  const QByteArray other = xzOf(tarOf({{"other", QByteArray(100000, 'o')}}), kSmallXzBlocks);
  const qsizetype otherIndexAt = other.size() - LZMA_STREAM_HEADER_SIZE - qsizetype(indexSizeOf(other));
  const struct {
    const char* what;
    QByteArray block;
  } cases[] = {{"a damaged index", damagedIndex},
               {"an index said to start before the block",
                xz.chopped(LZMA_STREAM_HEADER_SIZE) + footerOf(pastTheBlock)},
               {"the index of another stream", xz.left(indexAt) + other.mid(otherIndexAt)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = source("index.xz", c.block);
    const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY));
    XzBlockStream stream(file.get(), 0, uint64_t(c.block.size()));
    int pieces = 0;
    EXPECT_FALSE(readEach(stream, [&](const char*, const char*, la_ssize_t) {
      ++pieces;
      EXPECT_EQ(stream.position(), std::min(stream.consumed(), uint64_t(c.block.size())));
    }));
    EXPECT_GT(pieces, 0);
  }
}

// A stream whose index reads moves by the share of its uncompressed bytes handed over, to the end.
TEST_F(XzBlockStreamTest, AnIndexThatReadsMovesThePositionByTheBytesHandedOver) {
  const QByteArray xz = xzOf(tarOf(installerMembers()), kSmallXzBlocks);
  const QString path = source("index.xz", xz);
  const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY));
  XzBlockStream stream(file.get(), 0, uint64_t(xz.size()));
  std::vector<uint32_t> positions;
  EXPECT_TRUE(readEach(
      stream, [&](const char*, const char*, la_ssize_t) { positions.push_back(stream.position()); }));
  ASSERT_FALSE(positions.empty());
  EXPECT_LT(positions.front(), uint32_t(xz.size()) / 2);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(stream.position(), uint32_t(xz.size()));
}

}  // namespace
