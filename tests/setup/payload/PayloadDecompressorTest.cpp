/*
 * Tests the compressed-block route of CPayloadArchive. `prepare` or `openInto` opens a payload
 * into a folder, and `RunExtractFilesDll` then loads the decompressor library from the payload and
 * unpacks the block under its folder. Other cases call `runDecompressor` directly with a progress
 * sink, or use `ExtractCompressedOnly`, `DeleteCompressedFolder` and `ExtractAll`. The rest check
 * error codes for a missing library, a missing block, a bad block and hostile members or links. In
 * each failing case nothing may land outside the block's folder, and files already there must
 * stay.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "CPayloadArchive.h"
#include "ContainedPath.h"
#include "DecompressorTestSupport.h"
#include "TestEnv.h"

namespace {

using PayloadDecompressorTest = DecompressorTest;

// After `prepare`, only the library sits in the folder; the block's members under "pkg/" appear
// only after `RunExtractFilesDll`, and "pkg/data/link" must read back as the full 300000 bytes.
TEST_F(PayloadDecompressorTest, TheLaunchGroupBringsTheLibraryAndTheBlockUnpacksBelowItsFolder) {
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(prepare(archive, compressedPayload(goodMembers()), x), PayloadError::Ok);
  EXPECT_EQ(tree(x), QStringList{"KVTdecompress.so"});
  EXPECT_EQ(archive.RunExtractFilesDll({}, true), PayloadError::Ok);
  EXPECT_EQ(tree(x),
            QStringList({"KVTdecompress.so", "pkg/app.msi", "pkg/data/link", "pkg/data/readme.txt"}));
  EXPECT_EQ(readFile(x + "pkg/app.msi"), "the package");
  EXPECT_EQ(readFile(x + "pkg/data/link"), QByteArray(300000, 'r'));
}

// Records what the decompressor reports, and cancels from a chosen step on.
class RecordingProgress : public IExtractProgress {
 public:
  // A negative `cancelAt` never cancels; 0 cancels before any step; 1 cancels on the first step.
  explicit RecordingProgress(int cancelAt) : m_cancelAt(cancelAt) {}
  void begin(uint32_t total) override { totals.push_back(total); }
  // The position is recorded before `cancelled()` is asked, so with `cancelAt` 1 the first step is
  // both kept and the one that stops the run.
  int step(uint32_t position) override {
    positions.push_back(position);
    return cancelled();
  }
  // True once as many steps as `cancelAt` have been recorded: with 0 it holds at once (0 >= 0),
  // and the test expects no step to be reported at all.
  int cancelled() override { return m_cancelAt >= 0 && int(positions.size()) >= m_cancelAt; }
  void writeFailed(int, const char*) override {}
  std::vector<uint32_t> totals;
  std::vector<uint32_t> positions;

 private:
  int m_cancelAt;
};

// Entry 1 is taken as the compressed block: `begin` must be called exactly once with its size, and
// the positions must never go back.
TEST_F(PayloadDecompressorTest, TheDecompressorReportsProgressAndStopsWhenCancelled) {
  CPayloadArchive archive;
  const QString payload = compressedPayload(goodMembers());
  ASSERT_EQ(openInto(archive, payload, folder("x")), PayloadError::Ok);
  const PayloadEntry& block = archive.entries()[1];
  // Each pass uses its own folder, "dest0" to "dest2", from `cancelAt + 1`, so one pass's
  // leftovers cannot hide another's.
  for (int cancelAt : {-1, 0, 1}) {
    SCOPED_TRACE(cancelAt);
    const QString destination = folder("dest" + QString::number(cancelAt + 1));
    RecordingProgress progress(cancelAt);
    const int result = runDecompressor(payload, QFile::encodeName(destination), &progress);
    EXPECT_EQ(progress.totals, std::vector<uint32_t>{block.size});
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    if (cancelAt < 0) {
      EXPECT_EQ(result, 0);
      ASSERT_FALSE(progress.positions.empty());
      EXPECT_LE(progress.positions.back(), block.size);
      // `runDecompressor` writes straight into the destination, with no library copy, so only the
      // block's members are counted here.
      EXPECT_EQ(tree(destination).size(), 3);
    } else {
      // A cancelled run returns a negative result, and exactly `cancelAt` steps are seen before it
      // stops.
      EXPECT_LT(result, 0);
      EXPECT_EQ(int(progress.positions.size()), cancelAt);
      // What a stopped block wrote was never checked by xz: none of it stays.
      EXPECT_TRUE(tree(destination).isEmpty()) << qPrintable(tree(destination).join(' '));
    }
  }
}

// With `false` the run shows a modal dialog; the queued lambda presses its "btnCancel" button.
TEST_F(PayloadDecompressorTest, CancelInTheDialogGives14) {
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(prepare(archive, compressedPayload(goodMembers()), x), PayloadError::Ok);
  // Queued before the dialog comes up, so it runs first in the dialog's own loop.
  QMetaObject::invokeMethod(
      qApp,
      [] {
        // The lambda runs inside the dialog's event loop, so the active modal widget is that
        // dialog; a failed `ASSERT_NE` here leaves only the lambda.
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QAbstractButton*>("btnCancel")->click();
      },
      Qt::QueuedConnection);
  // The cancelled run must report `DecompressorCancelled` and leave only the library, with nothing
  // of the block.
  EXPECT_EQ(archive.RunExtractFilesDll("Setup", false), PayloadError::DecompressorCancelled);
  EXPECT_EQ(tree(x), QStringList{"KVTdecompress.so"});
}

// The builder refuses a block without the library before it; its hostile mode writes one. The
// library is loaded from the payload itself: whether a copy of it was extracted does not matter.
TEST_F(PayloadDecompressorTest, AMissingLibraryGives11) {
  // Two cases put a text file under the library's name, once without and once after extraction;
  // the third has no library entry at all.
  const struct {
    const char* what;
    QString library;  // empty for none in the table
    bool extracted;
  } cases[] = {{"not a library", source("t", "text"), false},
               {"not a library, extracted", source("t", "text"), true},
               {"none in the table", {}, true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PayloadBuilder builder = hostileBuilder();
    builder.setFlags(PayloadFormat::Flag::Compressed);
    // An empty `library` skips the entry, so the table holds only the block.
    if (!c.library.isEmpty()) builder.addFile(2, 7, "KVTdecompress.so", c.library);
    builder.addBlock(2, "pkg\\app.lzma");
    builder.addMember("app.msi", source("app.msi", "the package"));
    const QString out = m_work + "/library.bin";
    ASSERT_EQ(builder.write(out), QString());
    CPayloadArchive archive;
    const QString x = folder("x" + QString::number(n++));
    // `extracted` picks `prepare`, which extracts the launch group, over `openInto`, which does
    // not; the result must be `DecompressorMissing` either way.
    ASSERT_EQ(c.extracted ? prepare(archive, out, x) : openInto(archive, out, x), PayloadError::Ok);
    EXPECT_EQ(archive.RunExtractFilesDll({}, true), PayloadError::DecompressorMissing);
  }
}

// A compressed payload with a library but no block: both the launched and the direct extraction
// report `NoCompressedBlock`.
TEST_F(PayloadDecompressorTest, NoBlockGives12) {
  PayloadBuilder builder = hostileBuilder();
  builder.setFlags(PayloadFormat::Flag::Compressed);
  builder.addFile(2, 7, "KVTdecompress.so", decompressorPath());
  const QString out = m_work + "/noblock.bin";
  ASSERT_EQ(builder.write(out), QString());
  CPayloadArchive archive;
  ASSERT_EQ(prepare(archive, out, folder("x")), PayloadError::Ok);
  EXPECT_EQ(archive.RunExtractFilesDll({}, true), PayloadError::NoCompressedBlock);
  EXPECT_EQ(archive.ExtractCompressedOnly({}), PayloadError::NoCompressedBlock);
}

TEST_F(PayloadDecompressorTest, ABlockThatIsNoArchiveGives13) {
  const QString out = m_work + "/bad.bin";
  // The block entry is 5000 bytes of 'g', so the library loads but cannot unpack it, giving
  // `DecompressorFailed`.
  ASSERT_TRUE(build(out, {"--compressed", "--file", "2:7:KVTdecompress.so=" + decompressorPath(), "--file",
                          "2:6:pkg\\app.lzma=" + source("garbage", QByteArray(5000, 'g'))}));
  CPayloadArchive archive;
  ASSERT_EQ(prepare(archive, out, folder("x")), PayloadError::Ok);
  EXPECT_EQ(archive.RunExtractFilesDll({}, true), PayloadError::DecompressorFailed);
}

// The builder refuses these members; its hostile mode writes them as a hostile block would hold them.
TEST_F(PayloadDecompressorTest, HostileBlockMembersGive13AndNothingLandsOutsideTheBlocksFolder) {
  // Each case escapes by a "../" path, an absolute path or a link named "out" or "data/out"; the
  // later "out/evil.txt" member would be written through such a link.
  const QString evil = source("evil", "evil");
  const QString absolute = TestEnv::sandbox() + "/abs-evil.txt";
  const struct {
    QByteArray stored;
    QString source;  // empty for a link
    QByteArray target;
  } hostile[] = {
      {"../evil.txt", evil, {}},
      {"data/../../evil.txt", evil, {}},
      {QFile::encodeName(absolute), evil, {}},
      {"out", {}, "../../.."},
      {"out", {}, QFile::encodeName(TestEnv::sandbox())},
      {"data/out", {}, "../../evil.txt"},
  };
  int n = 0;
  for (const auto& member : hostile) {
    SCOPED_TRACE(member.stored.toStdString() + " " + member.target.toStdString());
    PayloadBuilder builder = hostileBuilder();
    builder.setFlags(PayloadFormat::Flag::Compressed);
    builder.addFile(2, 7, "KVTdecompress.so", decompressorPath());
    builder.addBlock(2, "pkg\\app.lzma");
    if (member.source.isEmpty())
      builder.addMemberLink(member.stored, member.target);
    else
      builder.addMember(member.stored, member.source);
    builder.addMember("out/evil.txt", evil);
    const QString out = m_work + "/hostile.bin";
    ASSERT_EQ(builder.write(out), QString());
    CPayloadArchive archive;
    const QString x = folder("x" + QString::number(n++));
    ASSERT_EQ(prepare(archive, out, x), PayloadError::Ok);
    // Every hostile block fails as a whole; no "evil" file may exist in the folder, in the sandbox
    // or at the absolute path.
    EXPECT_EQ(archive.RunExtractFilesDll({}, true), PayloadError::DecompressorFailed);
    EXPECT_FALSE(QFileInfo::exists(x + "evil.txt"));
    EXPECT_FALSE(QFileInfo::exists(TestEnv::sandbox() + "/evil.txt"));
    EXPECT_FALSE(QFileInfo::exists(absolute));
    EXPECT_TRUE(tree(x).filter("evil").isEmpty()) << qPrintable(tree(x).join(' '));
  }
}

// The builder refuses these links; its hostile mode writes them. "e" leads above the destination
// only through "d/s", whichever comes first, and a loop leads nowhere: the decompressor refuses the
// block and leaves nothing of it, while what was there before stays.
TEST_F(PayloadDecompressorTest, LinksThatLeadOutThroughOtherLinksGive13AndLeaveNothingOfTheBlock) {
  // The first two cases give the same links in both orders; the third leads only up to the
  // destination's parent; the last is a loop.
  const std::vector<std::pair<QByteArray, QByteArray>> cases[] = {
      {{"d/s", ".."}, {"e", "d/s/../.."}},
      {{"e", "d/s/../.."}, {"d/s", ".."}},
      {{"e", "d/s/.."}, {"d/s", ".."}},
      {{"a", "b"}, {"b", "a"}},
  };
  int n = 0;
  for (const auto& links : cases) {
    SCOPED_TRACE(links.front().first.toStdString() + "->" + links.front().second.toStdString());
    PayloadBuilder builder = hostileBlock();
    builder.addMember("app.msi", source("app.msi", "the package"));
    for (const auto& [link, target] : links) builder.addMemberLink(link, target);
    // The destination already holds "mine.txt", which must be all that remains after the refused
    // block.
    const QString destination = folder("links" + QString::number(n++) + "/pkg");
    writeFile(destination + "mine.txt", "mine");
    // The hostile run is expected to return 1.
    EXPECT_EQ(runHostile(builder, destination), 1);
    EXPECT_EQ(tree(destination), QStringList{"mine.txt"});
  }
}

// A hard link is made through the links already there: through "e", which leads above the
// destination once "d/s" is made, it would take in a file from outside; to "e", it is one more
// name of that link.
TEST_F(PayloadDecompressorTest, AHardLinkThroughOrToALinkThatLeadsOutGives13AndLeavesNoneOfIt) {
  // "hard-secret" lies outside every destination; its link count and contents show whether a hard
  // link reached it.
  const QString secret = TestEnv::sandbox() + "/hard-secret";
  writeFile(secret, "mine");
  const QString made = folder("hard-block");
  ASSERT_TRUE(QDir().mkpath(made + "d"));
  // "d/s" points to its folder's parent, so "e" ("d/s/../..") climbs two more levels from there.
  ASSERT_EQ(::symlink("..", QFile::encodeName(made + "d/s").constData()), 0);
  ASSERT_EQ(::symlink("d/s/../..", QFile::encodeName(made + "e").constData()), 0);
  writeFile(made + "victim", "v");
  // Hard links made in the source tree let tar record "h-victim" and "h-e" as hard-link entries,
  // not as copies.
  for (const auto& [existing, name] : {std::pair{"victim", "h-victim"}, std::pair{"e", "h-e"}})
    ASSERT_EQ(::linkat(AT_FDCWD, QFile::encodeName(made + existing).constData(), AT_FDCWD,
                       QFile::encodeName(made + name).constData(), 0),
              0);
  const struct {
    const char* what;
    QStringList entries;  // tar's arguments, in the block's order
  } cases[] = {
      // Only the hard link's target is renamed: "h-victim" is linked to "e/hard-secret".
      {"through", {"--transform", "s,^victim$,e/hard-secret,RSh", "d/s", "e", "victim", "h-victim"}},
      {"to", {"e", "h-e", "d/s"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QProcess tar;
    tar.setWorkingDirectory(made);
    // An xz-compressed pax archive of exactly the listed entries, in that order, becomes the
    // block.
    tar.start("tar", QStringList{"--format=pax", "-cJf", m_work + "/hard.tar.xz"} + c.entries);
    ASSERT_TRUE(tar.waitForFinished(60000));
    ASSERT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    const QString out = m_work + "/hard.bin";
    ASSERT_TRUE(build(out, {"--file", "2:7:KVTdecompress.so=" + decompressorPath(), "--file",
                            "2:6:pkg\\app.lzma=" + m_work + "/hard.tar.xz"}));
    const QString destination = folder("hard" + QString::number(n++) + "/dest");
    // Refused with 1; the secret keeps one link and its contents, and the destination stays empty.
    EXPECT_EQ(runDecompressor(out, QFile::encodeName(destination)), 1);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(secret).constData(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(readFile(secret), "mine");
    EXPECT_TRUE(tree(destination).isEmpty()) << qPrintable(tree(destination).join(' '));
  }
}

// The block's folder reaches the decompressor by a short name of the setup's own: a
// destination "<folder>/pkg/" that would not fit the record's 260 bytes extracts too.
TEST_F(PayloadDecompressorTest, ADestinationLongerThanTheRecordStillExtracts) {
  // The sandbox path plus its "/" is subtracted, so the folder name can be sized to give an exact
  // total length.
  const qint64 base = TestEnv::sandbox().size() + 1;
  const QString payload = compressedPayload(goodMembers());
  for (const int length : {259, 260}) {
    SCOPED_TRACE(length);
    // The name is `length` minus the base minus 5, for the "/" after it and "pkg/". For 259 the
    // letter is 'z' (259 % 26 = 25); for 260 it is 'a'.
    const QString x = folder(QString(length - base - 5, char('a' + length % 26)));
    // 259 characters plus a terminator just fit 260 bytes; 260 do not, yet both must extract.
    ASSERT_EQ((x + "pkg/").size(), length);
    CPayloadArchive archive;
    ASSERT_EQ(prepare(archive, payload, x), PayloadError::Ok);
    EXPECT_EQ(archive.RunExtractFilesDll({}, true), PayloadError::Ok);
    EXPECT_EQ(readFile(x + "pkg/app.msi"), "the package");
  }
}

TEST_F(PayloadDecompressorTest, ExtractLzmaThenDeleteLzmaLeaveTheExtractionFolderAlone) {
  const QString payload = compressedPayload(goodMembers());
  const QString configured = folder("configured");
  const QString outside = folder("outside");
  writeFile(outside + "keep.txt", "mine");
  {
    CPayloadArchive archive;
    ASSERT_EQ(openInto(archive, payload, folder("x")), PayloadError::Ok);
    EXPECT_EQ(archive.ExtractCompressedOnly(configured), PayloadError::Ok);
    EXPECT_EQ(tree(configured).size(), 4);
    // The first archive is cleaned up and destroyed before the link is planted, so the second
    // archive starts from the folder as it is left.
    archive.CleanupArchive();
  }
  // A link to a folder outside is planted among the extracted files; deleting must remove the link
  // itself, not what it points to.
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(configured + "pkg/data/planted").constData()),
            0);
  EXPECT_EQ(tree(configured),
            QStringList({"pkg/app.msi", "pkg/data/link", "pkg/data/planted", "pkg/data/readme.txt"}));
  CPayloadArchive archive;
  ASSERT_EQ(openInto(archive, payload, folder("x")), PayloadError::Ok);
  // `DeleteCompressedFolder` empties "configured" but keeps the folder itself, and "outside" keeps
  // its file.
  EXPECT_EQ(archive.DeleteCompressedFolder(configured), PayloadError::Ok);
  EXPECT_TRUE(tree(configured).isEmpty());
  EXPECT_TRUE(QFileInfo(configured).isDir());
  EXPECT_EQ(tree(outside), QStringList{"keep.txt"});
}

// Even with `KeepState::Everything` set before cleanup, the library is gone and only the block's
// members remain.
TEST_F(PayloadDecompressorTest, ExtractAllUnpacksTheBlockAndDropsTheLibraryAtTheEnd) {
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(openInto(archive, compressedPayload(goodMembers()), x), PayloadError::Ok);
  EXPECT_EQ(archive.ExtractAll(), PayloadError::Ok);
  archive.setKeepState(KeepState::Everything);
  archive.CleanupArchive();
  EXPECT_EQ(tree(x), QStringList({"pkg/app.msi", "pkg/data/link", "pkg/data/readme.txt"}));
}

}  // namespace
