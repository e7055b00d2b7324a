/*
 * Exercises CPayloadArchive on payloads made by the test builder: reading the entry table,
 * extracting the launch group, a prerequisite's group, single entries or everything, and cleaning
 * up under each keep state. tablePayload lays out one fixed table whose first spec field groups
 * entries: 1 is the launch group, 100 and 101 are separate groups, and setup.ini sits in 0. Each
 * test opens the payload into a folder with openInto and then compares the tree on disk. Other
 * cases cover side-file mode, an image lengthened in front or behind, the magic appearing
 * elsewhere, and the user's private temporary folder.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include "CPayloadArchive.h"
#include "PayloadTestSupport.h"

namespace {

// Adds to PayloadTest a builder for the one table that most tests here open.
class PayloadArchiveTest : public PayloadTest {
 protected:
  // Main package and cabinet in the launch group, the configuration, and two prerequisites.
  QString tablePayload(const QStringList& extra = {}, const QString& stub = {}) {
    const QString out = m_work + "/setup.bin";
    const QStringList files = {
        "--file", "1:0:app.msi=" + source("app.msi", "the package"),
        "--file", "1:5:app.cab=" + source("app.cab", QByteArray(200000, 'c')),
        "--file", "0:3:setup.ini=" + source("setup.ini", "[GeneralOptions]\r\n"),
        "--file", "100:4:prereq\\vcredist.exe=" + source("vcredist.exe", "#!/bin/sh\nexit 0\n"),
        "--file", "100:4:prereq\\vcredist.dat=" + source("vcredist.dat", "data"),
        "--file", "101:4:other\\runtime.exe=" + source("runtime.exe", "runtime"),
    };
    // The extra specs follow the fixed six, so an added entry has index 6 or later; a given stub
    // is passed on to build, and the magic test passes this test program's own image.
    EXPECT_TRUE(build(out, files + extra, stub));
    return out;
  }
};

TEST_F(PayloadArchiveTest, ExtractGroupTakesTheLaunchGroupOnly) {
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(openInto(archive, tablePayload(), x), PayloadError::Ok);
  EXPECT_EQ(archive.names(), QStringList({"app.msi", "app.cab", "setup.ini", "prereq\\vcredist.exe",
                                          "prereq\\vcredist.dat", "other\\runtime.exe"}));
  // Only group 1 is taken, so setup.ini and both prerequisite groups stay out although all six
  // entries are in the table.
  EXPECT_EQ(archive.ExtractGroup(), PayloadError::Ok);
  EXPECT_EQ(tree(x), QStringList({"app.cab", "app.msi"}));
  EXPECT_EQ(readFile(x + "app.msi"), "the package");
  EXPECT_EQ(readFile(x + "app.cab"), QByteArray(200000, 'c'));
}

TEST_F(PayloadArchiveTest, ExtractPrerequisiteGroupTakesTheGroupOfTheNamedFile) {
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(openInto(archive, tablePayload(), x), PayloadError::Ok);
  // The name is spelled with a backslash, as the table stores it; vcredist.dat comes along because
  // it shares group 100, while runtime.exe of group 101 does not.
  EXPECT_EQ(archive.ExtractPrerequisiteGroup("prereq\\vcredist.exe"), PayloadError::Ok);
  EXPECT_EQ(tree(x), QStringList({"prereq/vcredist.dat", "prereq/vcredist.exe"}));
  // A script it extracted may run, as a program on Windows would.
  EXPECT_TRUE(QFileInfo(x + "prereq/vcredist.exe").isExecutable());
  EXPECT_FALSE(QFileInfo(x + "prereq/vcredist.dat").isExecutable());
  // The forward-slash spelling matches no name in the table, so the lookup fails with FileError.
  EXPECT_EQ(archive.ExtractPrerequisiteGroup("prereq/vcredist.exe"), PayloadError::FileError);
}

TEST_F(PayloadArchiveTest, ExtractAllTakesEveryEntryIntoItsSubfolder) {
  CPayloadArchive archive;
  // Two folder levels that do not exist yet, so ExtractAll must create the whole path; backslashes
  // in names become subfolders.
  const QString x = folder("x") + "new/level/";
  ASSERT_EQ(openInto(archive, tablePayload(), x), PayloadError::Ok);
  EXPECT_EQ(archive.ExtractAll(), PayloadError::Ok);
  EXPECT_EQ(tree(x), QStringList({"app.cab", "app.msi", "other/runtime.exe", "prereq/vcredist.dat",
                                  "prereq/vcredist.exe", "setup.ini"}));
  EXPECT_EQ(readFile(x + "other/runtime.exe"), "runtime");
}

TEST_F(PayloadArchiveTest, TheConfigurationFlagExtractsTheConfigurationWithTheTable) {
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(openInto(archive, tablePayload({"--configuration"}), x), PayloadError::Ok);
  // With --configuration, reading the table alone already writes setup.ini.
  EXPECT_EQ(tree(x), QStringList({"setup.ini"}));
  EXPECT_EQ(archive.configurationPath(), x + "setup.ini");
  EXPECT_EQ(archive.packageBaseName(), "setup");

  CPayloadArchive without;
  const QString y = folder("y");
  ASSERT_EQ(openInto(without, tablePayload(), y), PayloadError::Ok);
  EXPECT_TRUE(tree(y).isEmpty());
  // Without the flag nothing is written, yet configurationPath still names where setup.ini would
  // go.
  EXPECT_EQ(without.configurationPath(), y + "setup.ini");
}

TEST_F(PayloadArchiveTest, SideFileModeNamesFilesBesideTheProgramAndNeverTouchesThem) {
  const QString out = m_work + "/setup.bin";
  ASSERT_TRUE(build(out, {"--side-files", "--side", "0:app.msi", "--side", "3:setup.ini"}));
  source("app.msi", "beside");
  source("setup.ini", "beside");
  for (int keep : {KeepState::Nothing, KeepState::LaunchGroup}) {
    CPayloadArchive archive;
    ASSERT_EQ(openInto(archive, out, folder("x")), PayloadError::Ok);
    // In side-file mode the folder given to openInto is replaced by the program's own folder.
    EXPECT_EQ(archive.extractionFolder(), m_work + "/");
    EXPECT_EQ(archive.configurationPath(), m_work + "/setup.ini");
    // The base name comes from the side record app.msi, not from the program's name setup.bin.
    EXPECT_EQ(archive.packageBaseName(), "app");
    EXPECT_EQ(archive.ExtractGroup(), PayloadError::Ok);
    EXPECT_EQ(archive.ExtractPrerequisiteGroup("app.msi"), PayloadError::Ok);
    archive.setKeepState(keep);
    // Extraction and cleanup under either keep state leave the files beside the program with their
    // own contents.
    archive.CleanupArchive();
    EXPECT_EQ(readFile(m_work + "/app.msi"), "beside");
    EXPECT_EQ(readFile(m_work + "/setup.ini"), "beside");
  }
}

TEST_F(PayloadArchiveTest, SideFileModeWithoutRecordsTakesTheProgramsOwnName) {
  const QString out = m_work + "/KVTsetup.exe";
  ASSERT_TRUE(build(out, {"--side-files"}));
  CPayloadArchive archive;
  ASSERT_EQ(openInto(archive, out, folder("x")), PayloadError::Ok);
  // With no side records, both names come from the program's file name, KVTsetup.exe, with the
  // suffix replaced.
  EXPECT_EQ(archive.configurationPath(), m_work + "/KVTsetup.ini");
  EXPECT_EQ(archive.packageBaseName(), "KVTsetup");
}

TEST_F(PayloadArchiveTest, AFileMadeLongerInFrontReadsThroughTheDisplacement) {
  const QString out = tablePayload();
  // The 12345 bytes put in front shift every offset; displacement reports that shift, and
  // extraction reads through it.
  writeFile(out, QByteArray(12345, 'p') + readFile(out));
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(openInto(archive, out, x), PayloadError::Ok);
  EXPECT_EQ(archive.displacement(), 12345);
  EXPECT_EQ(archive.ExtractAll(), PayloadError::Ok);
  EXPECT_EQ(readFile(x + "app.msi"), "the package");
  EXPECT_EQ(readFile(x + "prereq/vcredist.dat"), "data");
}

TEST_F(PayloadArchiveTest, TheMagicElsewhereInTheImageIsNeverTakenForTheTrailer) {
  // The test program carries the magic as a constant, and the last name holds it too.
  const QString image = QCoreApplication::applicationFilePath();
  // The added entry's name and contents both hold the magic, and the image it is appended to holds
  // it too; the scan must still settle on the real trailer.
  const QString out =
      tablePayload({"--file", "0:4:OSTREVASFX.txt=" + source("m", "OSTREVASFX OSTREVASFX")}, image);
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(openInto(archive, out, x), PayloadError::Ok);
  // The added entry coming last shows that the whole table was read from the right trailer.
  EXPECT_EQ(archive.names().last(), "OSTREVASFX.txt");
  EXPECT_EQ(archive.ExtractAll(), PayloadError::Ok);
  EXPECT_EQ(readFile(x + "OSTREVASFX.txt"), "OSTREVASFX OSTREVASFX");
}

TEST_F(PayloadArchiveTest, TheTrailerIsFoundWhateverFollowsIt) {
  // Around every border of 2048-byte and 65536-byte scan windows.
  for (int tail : {0,    1,    9,    10,    11,    2026,  2036,  2037,  2038,  2039,  2048,
                   2058, 4096, 4106, 65451, 65460, 65461, 65462, 65536, 65600, 131000}) {
    SCOPED_TRACE(tail);
    // Every tail length rebuilds the same path, replacing the previous file.
    const QString out = m_work + "/tail.bin";
    ASSERT_TRUE(
        build(out, {"--file", "1:0:app.msi=" + source("app.msi", "pkg"), "--tail", QString::number(tail)}));
    CPayloadArchive archive;
    ASSERT_EQ(openInto(archive, out, folder("x")), PayloadError::Ok);
    EXPECT_EQ(archive.names(), QStringList{"app.msi"});
  }
}

TEST_F(PayloadArchiveTest, ExtractingAnEntryTwiceCopiesItOnce) {
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(openInto(archive, tablePayload(), x), PayloadError::Ok);
  ASSERT_EQ(archive.ExtractEntry(0, x), PayloadError::Ok);
  writeFile(x + "app.msi", "changed since");
  EXPECT_EQ(archive.ExtractEntry(0, x), PayloadError::Ok);
  // The change survives the second call: entry 0 is already marked extracted, so no second copy is
  // made.
  EXPECT_EQ(readFile(x + "app.msi"), "changed since");
  EXPECT_TRUE(archive.isExtracted(0));
}

TEST_F(PayloadArchiveTest, ANewExtractionFolderQueuesWhatTheOldOneGot) {
  CPayloadArchive archive;
  const QString x = folder("x"), y = folder("y");
  ASSERT_EQ(openInto(archive, tablePayload({"--configuration"}), x), PayloadError::Ok);
  // Changing the folder after opening clears the extracted mark of setup.ini, index 2, which
  // --configuration had written into x.
  archive.SetExtractionFolder(y);
  EXPECT_FALSE(archive.isExtracted(2));
  ASSERT_EQ(archive.ExtractGroup(), PayloadError::Ok);
  archive.setKeepState(KeepState::LaunchGroup);
  archive.CleanupArchive();
  // Cleanup still removes the setup.ini that went into x, since it lies outside the launch group,
  // but keeps the folder x itself.
  EXPECT_TRUE(tree(x).isEmpty());
  EXPECT_TRUE(QFileInfo(x).isDir());
  EXPECT_EQ(tree(y), QStringList({"app.cab", "app.msi"}));
}

TEST_F(PayloadArchiveTest, EveryKeepStateKeepsItsGroups) {
  // Puts the decompressor library into group 100; the LaunchAndPrerequisites case shows it removed
  // while vcredist.exe and vcredist.dat of the same group stay.
  const QStringList extra = {"--file", "100:7:prereq\\KVTdecompress.so=" + decompressorPath()};
  const QStringList all = {"app.cab",
                           "app.msi",
                           "other/runtime.exe",
                           "prereq/KVTdecompress.so",
                           "prereq/vcredist.dat",
                           "prereq/vcredist.exe",
                           "setup.ini"};
  const struct {
    int keep;
    QStringList left;
  } cases[] = {
      {KeepState::Nothing, {}},
      {KeepState::LaunchGroup, {"app.cab", "app.msi"}},
      {KeepState::LaunchAndPrerequisites,
       {"app.cab", "app.msi", "other/runtime.exe", "prereq/vcredist.dat", "prereq/vcredist.exe"}},
      {KeepState::Everything, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keep);
    CPayloadArchive archive;
    const QString x = folder("keep" + QString::number(c.keep));
    ASSERT_EQ(openInto(archive, tablePayload(extra), x), PayloadError::Ok);
    // One by one, as a run extracts them: "/extract:" never leaves the decompressor.
    for (int i = 0; i < int(archive.entries().size()); ++i)
      ASSERT_EQ(archive.ExtractEntry(i, x), PayloadError::Ok);
    ASSERT_EQ(tree(x), all);
    archive.setKeepState(c.keep);
    archive.CleanupArchive();
    EXPECT_EQ(tree(x), c.left);
    // In every case the extraction folder itself survives cleanup, even when Nothing empties it.
    EXPECT_TRUE(QFileInfo(x).isDir());
  }
}

TEST_F(PayloadArchiveTest, TheTemporaryFolderIsTheUsersPrivateFolder) {
  CPayloadArchive archive;
  ASSERT_EQ(archive.UseTempFolder(), PayloadError::Ok);
  // The private folder is KVTsetup- followed by the numeric user id, directly under TMPDIR.
  const QString own = qEnvironmentVariable("TMPDIR") + QStringLiteral("/KVTsetup-%1/").arg(::getuid());
  EXPECT_EQ(archive.extractionFolder(), own);
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &st), 0);
  // 0700: only the owner can enter it or list it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Without SetArchivePath, the archive is the running program, given by its canonical path.
  EXPECT_EQ(archive.archivePath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());

  // The configured folder in the temporary folder lands inside the private one.
  EXPECT_EQ(archive.UseConfiguredExtractionFolder(qEnvironmentVariable("TMPDIR") + "/MyApp"),
            PayloadError::Ok);
  // A configured folder under TMPDIR is moved inside the private folder rather than used as given.
  EXPECT_EQ(archive.extractionFolder(), own + "MyApp/");
  archive.CleanupArchive();
  // Cleanup here removes the private folder entirely, unlike the extraction folders in the
  // keep-state cases.
  EXPECT_FALSE(QFileInfo::exists(own));
}

TEST_F(PayloadArchiveTest, APlantedLinkInPlaceOfThePrivateFolderStopsTheRun) {
  const QString own = qEnvironmentVariable("TMPDIR") + QStringLiteral("/KVTsetup-%1").arg(::getuid());
  // A link pointing elsewhere at the private folder's name makes UseTempFolder refuse with NoPath.
  ASSERT_EQ(::symlink(QFile::encodeName(folder("elsewhere")).constData(), QFile::encodeName(own).constData()),
            0);
  CPayloadArchive archive;
  EXPECT_EQ(archive.UseTempFolder(), PayloadError::NoPath);
}

}  // namespace
