#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include "BootstrapperRun.h"
#include "TestEnv.h"

namespace {

// Files by their paths below a folder.
using Files = QMap<QString, QByteArray>;

constexpr qint64 kEntrySize = 1024 * 1024;
// More moves than any pass of these setups makes.
constexpr int kMostMoves = 20;

// msiexec.exe opens its package once and hashes it through that same open file
// into "<run>.first", then again into "<run>.second" once "<run>.release" exists
// (each record a temporary renamed into place); <run> is KVT_TEST_RUN.
QByteArray holdingInstaller(const QString& records) {
  return QStringLiteral(
             "#!/bin/sh\nexec 3< \"$2\"\n"
             "record() { md5sum /proc/$$/fd/3 | cut -c1-32 > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"; }\n"
             "at='%1'/\"$KVT_TEST_RUN\"\nrecord \"$at.first\"\n"
             "n=0; while [ ! -e \"$at.release\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done\n"
             "record \"$at.second\"\n")
      .arg(records)
      .toUtf8();
}

QString md5(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

QString md5Line(const QByteArray& bytes) { return md5(bytes) + "\n"; }

// Waits (bounded) for the record at `path`, written whole; empty when none came.
QString waitForRecord(const QString& path) {
  BootstrapperRun::waitFor(path);
  return BootstrapperRun::readFile(path);
}

Files prefixed(const QString& prefix, const Files& files) {
  Files out;
  for (auto file = files.begin(); file != files.end(); ++file) out.insert(prefix + file.key(), file.value());
  return out;
}

Files merged(Files first, const Files& second) {
  first.insert(second);
  return first;
}

// Those of `files` that stand at their paths below `folder` with their own bytes.
Files standingIn(const QString& folder, const Files& files) {
  Files standing;
  for (auto file = files.begin(); file != files.end(); ++file)
    if (QFileInfo(folder + file.key()).isFile() && TestEnv::readFile(folder + file.key()) == file.value())
      standing.insert(file.key(), file.value());
  return standing;
}

Files without(Files files, const Files& gone) {
  for (const QString& path : gone.keys()) files.remove(path);
  return files;
}

// Every file below `folder` (none when it does not exist), whatever its depth.
Files filesBelow(const QString& folder) {
  Files files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(QDir(folder).relativeFilePath(path), TestEnv::readFile(path));
  }
  return files;
}

// `files` as a snapshot of a folder holding them, the folders on their paths and `folders` lists it.
QStringList snapshotOf(const Files& files, const QStringList& folders = {}) {
  QSet<QString> allFolders(folders.begin(), folders.end());
  QStringList lines;
  for (auto file = files.begin(); file != files.end(); ++file) {
    lines << "f " + file.key() + " " + md5(file.value());
    for (qsizetype slash = file.key().indexOf('/'); slash >= 0; slash = file.key().indexOf('/', slash + 1))
      allFolders.insert(file.key().left(slash));
  }
  for (const QString& folder : allFolders) lines << "d " + folder;
  lines.sort();
  return lines;
}

std::string described(const Files& files) { return snapshotOf(files).join('\n').toStdString(); }

// The trees of `kind` ("new" or "old") that the run `pid` left at the top of `folder`.
QStringList treesOf(const QString& folder, qint64 pid, const QString& kind) {
  const QRegularExpression name(QStringLiteral("^\\.kvt-%1-\\d+\\.%2$").arg(pid).arg(kind));
  return QDir(folder)
      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
      .filter(name);
}

// The snapshot of `folder` but for what lies in the trees `trees` at its top.
QStringList snapshotOutside(const QString& folder, const QStringList& trees) {
  QStringList lines;
  for (const QString& line : TestEnv::snapshot(folder)) {
    const QString path = line.mid(2);
    bool inTree = false;
    for (const QString& tree : trees) inTree = inTree || path == tree || path.startsWith(tree + "/");
    if (!inTree) lines << line;
  }
  return lines;
}

// A setup program and what "/extract:" writes, below the folder.
struct BuiltSetup {
  QString program;
  Files entries;
};

// A run killed (SIGKILL), as the system's out-of-memory killer or a user's `kill -9`
// ends a program, leaves what the user had as it was: its own files are in a tree of
// its own, the user's ones it had moved aside in another, and a later run
// extracts as if it had not been.
class BootstrapperKilledRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootstrapperRun::writeFile(s.work + "/app.bin", QByteArray(kEntrySize, 'A'));
    BootstrapperRun::writeFile(s.work + "/member.bin", QByteArray(kEntrySize, 'M'));
    BootstrapperRun::writeFile(s.work + "/small.txt", "small");
    BootstrapperRun::writeFile(s.work + "/readme", "readme");
  }

  BuiltSetup storedSetup() {
    const QString program = s.work + "/stored";
    EXPECT_TRUE(s.build(program, {"--file", "1:0:app.msi=" + s.work + "/app.bin", "--file",
                                  "1:4:small.txt=" + s.work + "/small.txt", "--file",
                                  "1:4:docs\\readme.txt=" + s.work + "/readme"}));
    return {
        program,
        {{"app.msi", QByteArray(kEntrySize, 'A')}, {"small.txt", "small"}, {"docs/readme.txt", "readme"}}};
  }

  BuiltSetup compressedSetup() {
    const QString program = s.work + "/compressed";
    EXPECT_TRUE(s.build(program, {"--file", "1:4:small.txt=" + s.work + "/small.txt", "--file",
                                  QStringLiteral("2:7:KVTdecompress.so=") + KVT_DECOMPRESSOR, "--block",
                                  "2:pkg\\app.lzma", "--member", "app.msi=" + s.work + "/member.bin",
                                  "--member", "docs/readme=" + s.work + "/readme"}));
    return {program,
            {{"small.txt", "small"},
             {"pkg/app.msi", QByteArray(kEntrySize, 'M')},
             {"pkg/docs/readme", "readme"}}};
  }

  // The user's files, some at the setups' names, a folder of theirs the setups merge into,
  // an empty one, and a file at the decompressor's name.
  static const Files& usersFiles() {
    static const Files files{{"app.msi", "user's package"},        {"small.txt", "user's small"},
                             {"pkg/app.msi", "user's member"},     {"docs/notes.txt", "user's notes"},
                             {"docs/readme.txt", "user's readme"}, {"KVTdecompress.so", "user's library"}};
    return files;
  }
  static QStringList usersEmptyFolders() { return {"pkg/empty"}; }

  static void makeUsersFolder(const QString& x) {
    for (auto file = usersFiles().begin(); file != usersFiles().end(); ++file)
      BootstrapperRun::writeFile(x + file.key(), file.value());
    for (const QString& folder : usersEmptyFolders()) ASSERT_TRUE(QDir().mkpath(x + folder));
  }

  // The user's files at names `entries` leaves free.
  static Files usersOtherFiles(const Files& entries) { return without(usersFiles(), entries); }

  // Starts `program` with `args` held at `step`, lets it pass the step `passes` times and kills
  // it where it stands the next time. Its process id; 0 when it ended before.
  qint64 killedAt(const QString& program, const QStringList& args, const QString& step, int passes) {
    s.pauseAt = step;
    const auto run = s.start(program, args);
    s.pauseAt.clear();
    const qint64 pid = run->processId();
    bool held = BootstrapperRun::waitUntilPaused(*run);
    for (int pass = 0; held && pass < passes; ++pass) {
      BootstrapperRun::resume(*run);
      held = BootstrapperRun::waitUntilPaused(*run);
    }
    if (held) ::kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(s.finish(*run));
    return held ? pid : 0;
  }

  // A later "/extract:" of `setup` into `target`, below `x`, puts every entry in place and leaves
  // everything else, the killed run's trees `trees` too, as it was.
  void expectLaterRunExtracts(const BuiltSetup& setup, const QString& x, const QString& target,
                              const Files& others, const QStringList& folders, const QStringList& trees) {
    QMap<QString, QStringList> kept;
    for (const QString& tree : trees) kept.insert(tree, TestEnv::snapshot(x + tree));
    ASSERT_TRUE(s.run(setup.program, {"/extract:" + x + target}));
    EXPECT_EQ(s.exitCode, 0) << s.standardError.toStdString();
    EXPECT_EQ(snapshotOutside(x, trees),
              snapshotOf(merged(others, prefixed(target, setup.entries)), folders));
    for (const QString& tree : trees)
      EXPECT_EQ(TestEnv::snapshot(x + tree), kept.value(tree)) << tree.toStdString();
  }

  QString privateFolder() const { return s.temp + QStringLiteral("/KVTsetup-%1/").arg(::getuid()); }

  BootstrapperRun s;
};

// The private folder's lock dies with a killed run, so the next run starts at
// once and extracts its own package where the killed run's installer still
// reads the older one: that installer must go on reading its own package whole.
TEST_F(BootstrapperKilledRunTest, AKilledRunsInstallerKeepsReadingItsOwnPackageWhileTheNextRunInstalls) {
  s.addMsiDll(3, 1, 4000, 0);
  BootstrapperRun::writeFile(s.system + "/msiexec.exe", holdingInstaller(s.records), true);
  const QByteArray packageA(200000, 'A'), packageB(100000, 'B');
  BootstrapperRun::writeFile(s.work + "/a.msi", packageA);
  BootstrapperRun::writeFile(s.work + "/b.msi", packageB);
  ASSERT_TRUE(s.build(s.work + "/setupA", {"--file", "1:0:package.msi=" + s.work + "/a.msi"}));
  ASSERT_TRUE(s.build(s.work + "/setupB", {"--file", "1:0:package.msi=" + s.work + "/b.msi"}));

  s.environment.insert("KVT_TEST_RUN", "a");
  auto first = s.start(s.work + "/setupA", {});
  ASSERT_EQ(waitForRecord(s.records + "/a.first"), md5Line(packageA));
  ::kill(pid_t(first->processId()), SIGKILL);
  ASSERT_TRUE(s.finish(*first));

  BootstrapperRun::writeFile(s.records + "/b.release", "");
  s.environment.insert("KVT_TEST_RUN", "b");
  ASSERT_TRUE(s.run(s.work + "/setupB", {}));
  EXPECT_EQ(s.exitCode, 0) << s.standardError.toStdString();
  EXPECT_EQ(BootstrapperRun::readFile(s.records + "/b.first"), md5Line(packageB));

  BootstrapperRun::writeFile(s.records + "/a.release", "");
  EXPECT_EQ(waitForRecord(s.records + "/a.second"), md5Line(packageA));
}

// Killed while it writes, the run has taken no name: the folder holds what it held and
// the run's one tree, in the nearest folder that exists when the folder is new.
TEST_F(BootstrapperKilledRunTest, AKillBeforeThePassLeavesTheFolderAsItWasAndOneNewTree) {
  const BuiltSetup stored = storedSetup();
  const BuiltSetup compressed = compressedSetup();
  const struct {
    const char* step;
    const BuiltSetup& setup;
  } steps[] = {{"copy", stored}, {"copy", compressed}, {"block", compressed}};
  int n = 0;
  for (const auto& step : steps) {
    for (const bool users : {false, true}) {
      SCOPED_TRACE(QString("%1 of %2, %3")
                       .arg(step.step, step.setup.program, users ? "the user's folder" : "a new folder")
                       .toStdString());
      const QString x = TestEnv::freshDir("killed-before" + QString::number(n++)) + "/";
      if (users) makeUsersFolder(x);
      const QStringList before = TestEnv::snapshot(x);
      const QString target = users ? QString() : "new/deeper/";
      const qint64 pid = killedAt(step.setup.program, {"/extract:" + x + target}, step.step, 1);
      ASSERT_NE(pid, 0) << "the run ended before it was killed";
      const QStringList trees = treesOf(x, pid, "new");
      ASSERT_EQ(trees.size(), 1) << TestEnv::snapshot(x).join('\n').toStdString();
      EXPECT_EQ(snapshotOutside(x, trees), before);
      EXPECT_TRUE(treesOf(x, pid, "old").isEmpty());
      const Files others = users ? usersOtherFiles(step.setup.entries) : Files();
      expectLaterRunExtracts(step.setup, x, target, others, users ? usersEmptyFolders() : QStringList(),
                             trees);
    }
  }
}

// Killed while it puts its entries in place, at every entry: each of the user's files stands
// at its place or in the run's ".old" tree, each entry of the run at its place or in the
// ".new" one, each with its own bytes, and nothing else is there.
TEST_F(BootstrapperKilledRunTest, AKillDuringThePassLeavesEachFileInPlaceOrInItsRunsTree) {
  int n = 0;
  for (const BuiltSetup& setup : {storedSetup(), compressedSetup()}) {
    int killed = 0;
    for (int passes = 0; passes < kMostMoves; ++passes) {
      SCOPED_TRACE(QString("%1 killed after %2 moves").arg(setup.program).arg(passes).toStdString());
      const QString x = TestEnv::freshDir("killed-during" + QString::number(n++)) + "/";
      makeUsersFolder(x);
      const qint64 pid = killedAt(setup.program, {"/extract:" + x}, "place", passes);
      if (pid == 0) break;
      ++killed;
      const QStringList news = treesOf(x, pid, "new");
      const QStringList olds = treesOf(x, pid, "old");
      ASSERT_EQ(news.size(), 1) << TestEnv::snapshot(x).join('\n').toStdString();
      ASSERT_LE(olds.size(), 1) << TestEnv::snapshot(x).join('\n').toStdString();
      const Files setAside = olds.isEmpty() ? Files() : filesBelow(x + olds.first());
      const Files usersInPlace = standingIn(x, usersFiles());
      const Files entriesInPlace = standingIn(x, setup.entries);
      EXPECT_EQ(described(filesBelow(x + news.first())), described(without(setup.entries, entriesInPlace)));
      EXPECT_EQ(described(setAside), described(without(usersFiles(), usersInPlace)));
      EXPECT_EQ(snapshotOutside(x, news + olds),
                snapshotOf(merged(usersInPlace, entriesInPlace), usersEmptyFolders()));
      EXPECT_EQ(described(standingIn(x, usersOtherFiles(setup.entries))),
                described(usersOtherFiles(setup.entries)));
      expectLaterRunExtracts(setup, x, {}, usersOtherFiles(setup.entries), usersEmptyFolders(), news + olds);
    }
    EXPECT_GE(killed, 2) << setup.program.toStdString() << ": the pass moves more than one entry";
    EXPECT_LT(killed, kMostMoves) << setup.program.toStdString() << ": the pass ends";
  }
}

// A run that finds what a killed run staged in the private folder removes it as it takes the
// folder, which it then leaves empty and removes as usual.
TEST_F(BootstrapperKilledRunTest, TheNextRunRemovesWhatAKilledRunStagedInThePrivateFolder) {
  s.addMsiDll(3, 1, 4000, 0);
  const QString program = s.work + "/setup";
  ASSERT_TRUE(s.build(program, {"--file", "1:0:package.msi=" + s.work + "/app.bin"}));
  const qint64 pid = killedAt(program, {}, "copy", 0);
  ASSERT_NE(pid, 0);
  ASSERT_EQ(treesOf(privateFolder(), pid, "new").size(), 1)
      << TestEnv::snapshot(privateFolder()).join('\n').toStdString();

  ASSERT_TRUE(s.run(program, {}));
  EXPECT_EQ(s.exitCode, 0) << s.standardError.toStdString();
  EXPECT_TRUE(s.installerArguments().contains(privateFolder() + "package.msi"))
      << s.installerArguments().toStdString();
  EXPECT_EQ(TestEnv::snapshot(privateFolder()).filter(".kvt-"), QStringList());
  EXPECT_FALSE(QFileInfo::exists(privateFolder()));
}

// The configuration's extraction folder within the temporary folder is within the private one:
// where an earlier run left it, a killed run staged in it, deeper down.
TEST_F(BootstrapperKilledRunTest, TheNextRunRemovesWhatAKilledRunStagedDeeperInThePrivateFolder) {
  s.addMsiDll(3, 1, 4000, 0);
  BootstrapperRun::writeFile(s.work + "/setup.ini",
                             "[GeneralOptions]\r\nExtractionFolder=[TempFolder]app\\\r\n");
  const QString program = s.work + "/setup";
  ASSERT_TRUE(s.build(program, {"--file", "1:0:package.msi=" + s.work + "/app.bin", "--file",
                                "0:3:setup.ini=" + s.work + "/setup.ini", "--configuration"}));
  ASSERT_TRUE(QDir().mkpath(privateFolder() + "app"));
  ASSERT_TRUE(QFile::setPermissions(privateFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // The configuration is copied first, then the package.
  const qint64 pid = killedAt(program, {}, "copy", 1);
  ASSERT_NE(pid, 0);
  ASSERT_EQ(treesOf(privateFolder() + "app", pid, "new").size(), 1)
      << TestEnv::snapshot(privateFolder()).join('\n').toStdString();

  ASSERT_TRUE(s.run(program, {}));
  EXPECT_EQ(s.exitCode, 0) << s.standardError.toStdString();
  EXPECT_TRUE(s.installerArguments().contains(privateFolder() + "app/package.msi"))
      << s.installerArguments().toStdString();
  // The earlier run's folder stays, as the run found it.
  EXPECT_EQ(TestEnv::snapshot(privateFolder()), QStringList{"d app"});
}

}  // namespace
