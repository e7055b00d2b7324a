#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <cerrno>
#include <functional>

#include "CExtractProgressDlg.h"
#include "CPayloadArchive.h"
#include "DecompressorTestSupport.h"
#include "StagedEntries.h"
#include "TestEnv.h"

namespace {

using RenameFlags = StagedEntries::RenameFlags;

QByteArray md5(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Presses Cancel in the extraction's progress window once the decompressor's progress moved its
// bar. The window is caught as it comes up, before the decompressor starts; the press comes before
// the window sees the decompressor's end, which it is told after every move.
class CancelOnProgress : public QObject {
 public:
  CancelOnProgress() { qApp->installEventFilter(this); }
  ~CancelOnProgress() override { qApp->removeEventFilter(this); }

  bool pressed() const { return m_pressed; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<CExtractProgressDlg*>(watched);
    if (dialog && event->type() == QEvent::Show) {
      connect(dialog->findChild<QProgressBar*>("progress1035"), &QProgressBar::valueChanged, this,
              [this, dialog](int value) {
                if (value <= 0 || m_pressed) return;
                m_pressed = true;
                dialog->findChild<QAbstractButton*>("btnCancel")->click();
              });
    }
    return false;
  }

 private:
  bool m_pressed = false;
};

// "/extract:" of a setup that holds stored entries and a compressed block, into a new folder and
// into a folder holding the user's own files, links and empty folders at the setup's names; with
// renames that may refuse to replace, with renames that cannot, and where the call does not exist.
class ExtractAllTest : public DecompressorTest, public ::testing::WithParamInterface<RenameFlags> {
 protected:
  void SetUp() override {
    DecompressorTest::SetUp();
    StagedEntries::useRenameFlags(GetParam());
    m_outside = folder("outside");
    writeFile(m_outside + "target", "outside");
  }
  void TearDown() override { StagedEntries::useRenameFlags(RenameFlags::Supported); }

  // Stored: app.msi, pkg/empty/note.txt; the decompressor; the block into pkg/ with app.msi,
  // readme and docs/guide.txt.
  QString mixedPayload() {
    const QString out = m_work + "/mixed.bin";
    EXPECT_TRUE(build(out, {"--file", "1:0:app.msi=" + source("app.msi", "stored package"), "--file",
                            "1:4:pkg\\empty\\note.txt=" + source("note", QByteArray(200000, 'n')), "--file",
                            "2:7:KVTdecompress.so=" + decompressorPath(), "--block", "2:pkg\\app.lzma",
                            "--member", "app.msi=" + source("member.msi", noise(400000)), "--member",
                            "readme=" + source("readme", "new readme"), "--member",
                            "docs/guide.txt=" + source("guide", "guide")}));
    return out;
  }

  void userFolder(const QString& x) const {
    ASSERT_TRUE(QDir().mkpath(x + "pkg/empty"));
    writeFile(x + "app.msi", "user's package");
    writeFile(x + "pkg/app.msi", "user's member");
    writeFile(x + "KVTdecompress.so", "user's library");
    ASSERT_TRUE(QDir().mkpath(x + "sub"));
    ASSERT_EQ(::symlink(QFile::encodeName(m_outside + "target").constData(),
                        QFile::encodeName(x + "pkg/readme").constData()),
              0);
    ASSERT_EQ(
        ::symlink(QFile::encodeName(m_outside).constData(), QFile::encodeName(x + "pkg/docs").constData()),
        0);
  }

  static QByteArray noise(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (char& byte : bytes) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      byte = char(state);
    }
    return bytes;
  }

  static int extractAll(const QString& payload, const QString& x,
                        const std::function<void(CPayloadArchive&)>& before = {}) {
    CPayloadArchive archive;
    archive.SetArchivePath(payload);
    archive.SetExtractionFolder(x);
    if (archive.OpenArchive() != PayloadError::Ok || archive.ReadTableOnly() != PayloadError::Ok) return -1;
    if (before) before(archive);
    return archive.ExtractAll();
  }

  QStringList outsideSnapshot() const { return TestEnv::snapshot(m_outside); }

  QString m_outside;
};

std::string renamesName(const ::testing::TestParamInfo<RenameFlags>& info) {
  static const char* const names[] = {"Flags", "FlagsRefused", "NoRenameCall"};
  return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Renames, ExtractAllTest,
                         ::testing::Values(RenameFlags::Supported, RenameFlags::Refused,
                                           RenameFlags::Missing),
                         renamesName);

TEST_P(ExtractAllTest, AFailureAnywhereLeavesTheFolderAsItWas) {
  const QString intact = mixedPayload();
  CPayloadArchive table;
  ASSERT_EQ(openInto(table, intact, folder("table")), PayloadError::Ok);
  const PayloadEntry note = table.entries()[1];
  const PayloadEntry block = table.entries()[3];
  const QByteArray bytes = readFile(intact);
  const auto flipped = [&](qint64 at) {
    QByteArray damaged = bytes;
    damaged[qsizetype(at)] ^= 0x40;
    return damaged;
  };
  const struct {
    const char* what;
    QByteArray payload;
    qint64 cutAt;  // the file is cut there once its table is read; 0: not cut
  } damages[] = {
      {"a stored entry cut short", bytes, note.offset + 1000},
      {"the block's first bytes", flipped(block.offset + 64), 0},
      {"the block's last bytes", flipped(block.offset + block.size - 20), 0},
  };
  const QStringList outside = outsideSnapshot();
  int n = 0;
  for (const auto& damage : damages) {
    for (const bool users : {false, true}) {
      SCOPED_TRACE(
          QString("%1, %2").arg(damage.what, users ? "the user's folder" : "a new folder").toStdString());
      const QString payload = m_work + "/damaged" + QString::number(n) + ".bin";
      writeFile(payload, damage.payload);
      const QString x = folder("x" + QString::number(n++));
      const QString target = users ? x : x + "new/deeper/";
      if (users) userFolder(x);
      const QStringList before = TestEnv::snapshot(x);
      const int result = extractAll(payload, target, [&](CPayloadArchive&) {
        if (damage.cutAt) {
          ASSERT_TRUE(QFile::resize(payload, damage.cutAt));
        }
      });
      EXPECT_NE(result, PayloadError::Ok);
      EXPECT_EQ(TestEnv::snapshot(x), before);
      EXPECT_EQ(outsideSnapshot(), outside);
    }
  }
}

// Only a whole extraction replaces what stood at its names, links as themselves; everything
// else of the user's stays, and the decompressor it lent the block leaves no trace.
TEST_P(ExtractAllTest, ASuccessReplacesOnlyWhatStoodAtItsNames) {
  const QString payload = mixedPayload();
  const QStringList outside = outsideSnapshot();
  const QStringList common = {"d pkg",
                              "d pkg/docs",
                              "d pkg/empty",
                              "f app.msi " + md5("stored package"),
                              "f pkg/app.msi " + md5(noise(400000)),
                              "f pkg/docs/guide.txt " + md5("guide"),
                              "f pkg/empty/note.txt " + md5(QByteArray(200000, 'n')),
                              "f pkg/readme " + md5("new readme")};
  for (const bool users : {false, true}) {
    SCOPED_TRACE(users);
    const QString x = folder(users ? "users" : "fresh");
    if (users) userFolder(x);
    ASSERT_EQ(extractAll(payload, x), PayloadError::Ok);
    QStringList expected = common;
    if (users)
      expected << "d sub"
               << "f KVTdecompress.so " + md5("user's library");
    expected.sort();
    EXPECT_EQ(TestEnv::snapshot(x), expected);
    EXPECT_EQ(outsideSnapshot(), outside);
  }
}

// What of the user's stands where the setup needs the other kind fails the extraction when all is
// put in place, and is told with its path; the user's entry stays, and so does everything else.
TEST_P(ExtractAllTest, AnEntryOfTheOtherKindInTheWayFailsAndIsTold) {
  const QString payload = mixedPayload();
  const struct {
    const char* what;
    QString made;
    bool folder;  // holding a file of the user's; else a file
    int error;
  } cases[] = {
      {"a file where a member's folder goes", "pkg/docs", false, ENOTDIR},
      {"a file where a stored entry's folder goes", "pkg/empty", false, ENOTDIR},
      {"a folder where a stored entry goes", "app.msi", true, EISDIR},
      {"a folder where a member goes", "pkg/readme", true, EISDIR},
  };
  const QStringList outside = outsideSnapshot();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString x = folder("in-the-way" + QString::number(n++));
    ASSERT_TRUE(QDir().mkpath(x + "pkg"));
    writeFile(x + "pkg/app.msi", "user's member");
    if (c.folder) {
      ASSERT_TRUE(QDir().mkpath(x + c.made));
      writeFile(x + c.made + "/mine.txt", "mine");
    } else {
      writeFile(x + c.made, "mine");
    }
    const QStringList before = TestEnv::snapshot(x);
    CPayloadArchive archive;
    ASSERT_EQ(openInto(archive, payload, x), PayloadError::Ok);
    EXPECT_EQ(archive.ExtractAll(), PayloadError::FileError);
    EXPECT_EQ(archive.writeFailure().error, c.error);
    EXPECT_EQ(archive.writeFailure().path, x + c.made);
    EXPECT_EQ(TestEnv::snapshot(x), before);
    EXPECT_EQ(outsideSnapshot(), outside);
  }
}

// Cancel in the progress window, pressed once the decompressor has begun, ends the extraction
// with 14 whichever call unpacks the block, and leaves the folder as it was.
TEST_P(ExtractAllTest, CancelInTheProgressWindowGives14AndLeavesTheFolderAsItWas) {
  const QString payload = mixedPayload();
  const struct {
    const char* call;
    std::function<int(CPayloadArchive&)> extract;
  } calls[] = {
      {"ExtractAll", [](CPayloadArchive& archive) { return archive.ExtractAll(); }},
      {"RunExtractFilesDll",
       [](CPayloadArchive& archive) { return archive.RunExtractFilesDll("Setup", false); }},
  };
  const QStringList outside = outsideSnapshot();
  int n = 0;
  for (const auto& call : calls) {
    for (const bool users : {false, true}) {
      SCOPED_TRACE(
          QString("%1, %2").arg(call.call, users ? "the user's folder" : "a new folder").toStdString());
      const QString x = folder("cancelled" + QString::number(n++));
      if (users) userFolder(x);
      const QStringList before = TestEnv::snapshot(x);
      CPayloadArchive archive;
      ASSERT_EQ(openInto(archive, payload, users ? x : x + "new/deeper/"), PayloadError::Ok);
      const CancelOnProgress cancel;
      EXPECT_EQ(call.extract(archive), PayloadError::DecompressorCancelled);
      EXPECT_TRUE(cancel.pressed());
      EXPECT_EQ(TestEnv::snapshot(x), before);
      EXPECT_EQ(outsideSnapshot(), outside);
    }
  }
}

}  // namespace
