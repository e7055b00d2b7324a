#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <vector>

#include "BootstrapperRun.h"
#include "CPayloadArchive.h"
#include "SetupTexts.h"
#include "TestEnv.h"
#include "payload/libraries/LoadRecord.h"

namespace {

constexpr int kCaptionLine = 274;
constexpr int kCorrupted = 129;
constexpr int kErrorCaption = 224;

// The table order of the setup's entries.
constexpr int kLastStored = 1;
constexpr int kLibrary = 2;
constexpr int kBlock = 3;

// Where an entry's data lie in the setup's file.
struct Span {
  qint64 start;
  qint64 size;
};

// "/extract:" of a setup that carries its digest, damaged in the last entry it stores, in its
// compressed block or in the decompressor library it carries. The digest is checked while the
// stored entries are staged, and holds before the library is loaded: the run says the setup is
// corrupted, leaves the folder as it was and never loads the library, which records each load.
class DamagedSetupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootstrapperRun::writeFile(s.work + "/app.msi", QByteArray(300000, 'a'));
    BootstrapperRun::writeFile(s.work + "/notes.txt", QByteArray(200000, 'n'));
    BootstrapperRun::writeFile(s.work + "/member.msi", QByteArray(200000, 'm'));
    m_record = s.records + "/loaded";
    s.environment.insert(kLoadRecordVariable, m_record);
    m_intact = s.work + "/intact";
    ASSERT_TRUE(
        s.build(m_intact, {"--md5", "--file", "1:0:app.msi=" + s.work + "/app.msi", "--file",
                           "1:4:docs\\notes.txt=" + s.work + "/notes.txt", "--file",
                           QStringLiteral("2:7:KVTdecompress.so=") + KVT_RECORDING_DECOMPRESSOR, "--block",
                           "2:pkg\\app.lzma", "--member", "app.msi=" + s.work + "/member.msi", "--member",
                           "docs/readme=" + s.work + "/notes.txt"}));
    CPayloadArchive archive;
    archive.SetArchivePath(m_intact);
    ASSERT_EQ(archive.OpenArchive(), PayloadError::Ok);
    ASSERT_EQ(archive.ReadTableOnly(), PayloadError::Ok);
    ASSERT_EQ(archive.entries().size(), 4u);
    for (const PayloadEntry& entry : archive.entries())
      m_data.push_back({qint64(entry.offset) + archive.displacement(), qint64(entry.size)});
  }

  // A copy of the intact setup with one byte changed at `at`.
  QString damagedAt(qint64 at, const QString& name) const {
    QByteArray bytes = TestEnv::readFile(m_intact);
    bytes[qsizetype(at)] = char(bytes[qsizetype(at)] ^ 0x20);
    const QString program = s.work + "/" + name;
    BootstrapperRun::writeFile(program, bytes, true);
    return program;
  }

  qint64 middleOf(int entry) const { return m_data[size_t(entry)].start + m_data[size_t(entry)].size / 2; }

  // Where the library's record line lies: a byte of it changes what the library writes, and
  // nothing of whether it loads.
  qint64 recordLineInLibrary() const {
    const QByteArray bytes = TestEnv::readFile(m_intact);
    const auto& [start, size] = m_data[size_t(kLibrary)];
    const qsizetype at = bytes.mid(start, size).indexOf(kLoadRecordLine);
    EXPECT_GE(at, 0);
    return start + at;
  }

  // The user's own files at the setup's names, and one beside them.
  static void userFolder(const QString& x) {
    ASSERT_TRUE(QDir().mkpath(x + "docs") && QDir().mkpath(x + "pkg"));
    BootstrapperRun::writeFile(x + "app.msi", "user's package");
    BootstrapperRun::writeFile(x + "docs/notes.txt", "user's notes");
    BootstrapperRun::writeFile(x + "pkg/app.msi", "user's member");
    BootstrapperRun::writeFile(x + "KVTdecompress.so", "user's library");
    BootstrapperRun::writeFile(x + "mine.txt", "mine");
  }

  static QString corruptedLine(const QString& code) {
    return SetupTexts::text(code, kCaptionLine,
                            {SetupTexts::text(code, kErrorCaption), SetupTexts::text(code, kCorrupted)});
  }

  BootstrapperRun s;
  QString m_intact;
  QString m_record;
  std::vector<Span> m_data;
};

TEST_F(DamagedSetupRunTest, ADamagedSetupIsCorruptedLeavesTheFolderAndNeverLoadsItsLibrary) {
  const struct {
    const char* where;
    QString program;
  } damages[] = {
      {"its last stored entry", damagedAt(middleOf(kLastStored), "stored-damaged")},
      {"its block", damagedAt(middleOf(kBlock), "block-damaged")},
      {"its library", damagedAt(recordLineInLibrary(), "library-damaged")},
  };
  int n = 0;
  for (const auto& damage : damages) {
    for (const bool users : {false, true}) {
      SCOPED_TRACE(
          QString("%1, %2").arg(damage.where, users ? "the user's folder" : "a new folder").toStdString());
      const QString x = TestEnv::freshDir("damaged" + QString::number(n++)) + "/";
      if (users) userFolder(x);
      const QStringList before = TestEnv::snapshot(x);
      QFile::remove(m_record);
      ASSERT_TRUE(s.run(damage.program, {"/extract:" + (users ? x : x + "new/deeper/")}));
      EXPECT_EQ(s.exitCode, 1);
      EXPECT_EQ(s.standardError, corruptedLine("en") + "\n");
      EXPECT_EQ(TestEnv::snapshot(x), before);
      EXPECT_FALSE(QFile::exists(m_record));
    }
  }
}

// The library records a load where one happens: the intact setup loads it and extracts.
TEST_F(DamagedSetupRunTest, TheIntactSetupLoadsItsLibrary) {
  const QString x = TestEnv::freshDir("intact") + "/";
  ASSERT_TRUE(s.run(m_intact, {"/extract:" + x}));
  EXPECT_EQ(s.exitCode, 0) << s.standardError.toStdString();
  EXPECT_EQ(TestEnv::readFile(m_record), kLoadRecordLine);
  EXPECT_EQ(TestEnv::readFile(x + "pkg/app.msi"), QByteArray(200000, 'm'));
}

TEST_F(DamagedSetupRunTest, ADamagedSetupSaysSoInEveryLanguage) {
  const QString program = damagedAt(middleOf(kBlock), "damaged");
  for (const QString& code : SetupTexts::kLanguages) {
    SCOPED_TRACE(code.toStdString());
    s.environment.insert("LC_ALL", code + ".UTF-8");
    ASSERT_TRUE(s.run(program, {"/extract:" + TestEnv::freshDir("language-" + code)}));
    EXPECT_EQ(s.exitCode, 1);
    EXPECT_EQ(s.standardError, corruptedLine(code) + "\n");
  }
}

}  // namespace
