/*
 * Tests the shared helpers: command-line splitting, the tie rule of MinValue and MaxValue, log
 * lines in the file and in the debug window, the folder and registry root set by commonInit,
 * clipboard file lists, and the error codes of ShellExecuteWait. Logging cases use
 * LoggingFixture's fixed clock, so each line starts with the same 19-character stamp.
 */
#include "LoggingFixture.h"
#include "TestEnv.h"
#include "frmDebug.h"
#include "modFileSystem.h"
#include "modLumasetCommon.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// An empty subclass that files the logging cases under a suite name of their own.
class Logging : public LoggingFixture {};

}  // namespace

TEST(SplitCommandLine, QuotesGroupAndBlanksOrTabsSplit) {
  EXPECT_EQ(SplitCommandLine("a  \"b c\"\td"), (QStringList{"a", "b c", "d"}));
  EXPECT_EQ(SplitCommandLine("job.kvt /PRINTER \"Big Plotter\" /PRINT"),
            (QStringList{"job.kvt", "/PRINTER", "Big Plotter", "/PRINT"}));
}

TEST(SplitCommandLine, EmptyQuotesAndBlanksGiveNothing) {
  EXPECT_TRUE(SplitCommandLine("\"\"").isEmpty());
  EXPECT_TRUE(SplitCommandLine("   \t ").isEmpty());
  EXPECT_TRUE(SplitCommandLine("").isEmpty());
}

TEST(SplitCommandLine, UnclosedQuoteKeepsTheRestAndQuotesInsideTokensOnlyGroup) {
  EXPECT_EQ(SplitCommandLine("a \"b  c d"), (QStringList{"a", "b  c d"}));
  // The quotes group "2 3" but vanish, joining the text around them into one token.
  EXPECT_EQ(SplitCommandLine("/OPTS COPIES=\"2 3\"x"), (QStringList{"/OPTS", "COPIES=2 3x"}));
}

TEST(MinMaxValue, EqualValuesGiveTheSecond) {
  struct Tagged {
    int v;
    int tag;
    bool operator<(const Tagged& o) const { return v < o.v; }
  };
  // The keys are equal, so only the tag, which operator< ignores, shows that the second argument
  // came back.
  EXPECT_EQ(MinValue(Tagged{3, 1}, Tagged{3, 2}).tag, 2);
  EXPECT_EQ(MaxValue(Tagged{3, 1}, Tagged{3, 2}).tag, 2);
  EXPECT_EQ(MinValue(2, 5), 2);
  EXPECT_EQ(MaxValue(2, 5), 5);
}

TEST_F(Logging, LineIsStampedDayMonthYearThenTime) {
  gLogFile = QDir(TestEnv::sandbox()).filePath("kvt.log");
  LogMessage("modPJLOpts-Initialise: PJL Opened.");
  LogMessage(QString::fromUtf8("second \u00e9"));
  QFile file(gLogFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The "é" arrives as one byte, so the file is written one byte per character, not as UTF-8.
  EXPECT_EQ(file.readAll(),
            QByteArray("08:12:26 14:05:09: modPJLOpts-Initialise: PJL Opened.\r\n"
                       "08:12:26 14:05:09: second \xE9\r\n"));
}

TEST_F(Logging, UnwritableLogFileLosesTheLineSilently) {
  gLogFile = QDir(TestEnv::sandbox()).filePath("no/such/folder/kvt.log");
  LogMessage("lost");
  EXPECT_FALSE(QFile::exists(gLogFile));
}

TEST_F(Logging, LogWindowPutsTheNewestLineOnTop) {
  const qsizetype before = frmDebug::instance().text().size();
  LogMessage("first");
  LogMessage("second");
  const QString text = frmDebug::instance().text();
  EXPECT_TRUE(text.startsWith("08:12:26 14:05:09: second\r\n08:12:26 14:05:09: first\r\n"));
  // 26 is 19 of stamp, 5 for "first" and 2 for CR LF; "second" gives 27 the same way.
  EXPECT_EQ(text.size(), before + 26 + 27);
  EXPECT_FALSE(frmDebug::instance().isVisible());
}

TEST_F(Logging, LogWindowIsCutPast20000CharactersOnly) {
  // Each line is 19 characters of stamp, the message and CR LF.
  const QString filler(20000 - 19 - 2, 'a');
  LogMessage(filler);
  // Exactly 20000 characters is not cut.
  EXPECT_EQ(frmDebug::instance().text().size(), 20000);
  // The empty line adds 21 characters, making 20021, so the text is cut to 15000 with the new line
  // still on top.
  LogMessage("");
  const QString cut = frmDebug::instance().text();
  EXPECT_EQ(cut.size(), 15000);
  EXPECT_TRUE(cut.startsWith("08:12:26 14:05:09: \r\n08:12:26 14:05:09: aaa"));
}

// Not a fixture case, so it turns logging off and clears gLogFile itself for later tests.
TEST(LoggingOff, WritesNothing) {
  gLogging = false;
  gLogFile = QDir(TestEnv::sandbox()).filePath("off.log");
  LogMessage("nothing");
  EXPECT_FALSE(QFile::exists(gLogFile));
  gLogFile.clear();
}

TEST(CommonInit, MakesTheTemporaryFolderAndRegistryRoot) {
  ASSERT_TRUE(commonInit());
  const QString temp = qEnvironmentVariable("TEMP");
  EXPECT_EQ(gTempDir, temp + "/Pelva Skyplain Vondir/Pelva Skyplain Vondir Dravmit/");
  EXPECT_TRUE(QDir(gTempDir).exists());
  EXPECT_EQ(gRegRoot, "Software\\Pelva\\Skyplain Vondir\\Vondir Submit\\");
  // A second call finds the folder already there and keeps the same path.
  ASSERT_TRUE(commonInit());
  EXPECT_EQ(gTempDir, temp + "/Pelva Skyplain Vondir/Pelva Skyplain Vondir Dravmit/");
}

TEST(CommonInit, AFileInTheWayMovesToANumberedFolder) {
  const QString temp = qEnvironmentVariable("TEMP");
  // A plain file where the top folder belongs makes commonInit choose a name with "_0" appended.
  QFile blocker(temp + "/Pelva Skyplain Vondir");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ASSERT_TRUE(commonInit());
  EXPECT_EQ(gTempDir, temp + "/Pelva Skyplain Vondir_0/Pelva Skyplain Vondir Dravmit/");
}

TEST(ClipboardFiles, GivesLocalFilesOfAUriList) {
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile("/tmp/a b.plt"), QUrl("http://example.invalid/x.pdf"),
                 QUrl::fromLocalFile("/tmp/c.pdf")});
  QApplication::clipboard()->setMimeData(data);
  // The http URL is dropped; only local files count.
  EXPECT_EQ(GetClipboardFiles(), (QStringList{"/tmp/a b.plt", "/tmp/c.pdf"}));
  // Plain text replaces the URL list, so no files remain.
  QApplication::clipboard()->setText("plain");
  EXPECT_TRUE(GetClipboardFiles().isEmpty());
}

TEST(ShellExecuteWait, MissingFileAndUnknownType) {
  EXPECT_EQ(ShellExecuteWait(QDir(TestEnv::sandbox()).filePath("missing.pdf")), -1);
  const QString odd = QDir(TestEnv::sandbox()).filePath("data.zzqqunknown");
  QFile file(odd);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(64, '\x01'));
  file.close();
  // -1 stands for a missing file, -2 for an existing file of a type nothing opens.
  EXPECT_EQ(ShellExecuteWait(odd), -2);
}
