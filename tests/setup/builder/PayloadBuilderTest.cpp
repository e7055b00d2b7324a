/*
 * Tests the payload builder two ways: through the PayloadBuilder class in this process, and as the
 * KVTpayload command run in a child process. The tests check which arguments, names, members,
 * links and decompressor libraries it refuses, with which message and exit status. They also check
 * that a refused or failed build leaves the folder's files as they were, whether or not an old
 * output was there. Builds that succeed are opened and extracted with CPayloadArchive, or run as a
 * setup program. Their tree, link targets, entry offsets, padding and tar records are then
 * compared with what was given. Shared helpers run the command with text or raw byte arguments,
 * snapshot a folder's files, and list an extraction as sorted byte lines.
 */
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <functional>
#include <map>
#include <memory>

#include "BootstrapperRun.h"
#include "CPayloadArchive.h"
#include "PayloadBuilder.h"
#include "PayloadTestSupport.h"
#include "TestEnv.h"

namespace {

// Outcome of one run of the command, filled in by runBuilder.
struct BuilderRun {
  // Stays -1 unless the process finished within the wait and exited normally, so a crash or a hang
  // never matches an expected status of 0, 1 or 2.
  int exitCode = -1;
  QString errors;
};

// Starts `program` with `folder` as its working directory, so a relative --out or source name
// resolves inside that folder. It waits up to 60 seconds and then collects standard error whatever
// the outcome; standard output is never read here.
BuilderRun runBuilder(const QString& program, const QStringList& arguments, const QString& folder) {
  QProcess builder;
  builder.setWorkingDirectory(folder);
  builder.start(program, arguments);
  BuilderRun run;
  // A timeout, or an exit by signal, skips this assignment and leaves the exit code at -1.
  if (builder.waitForFinished(60000) && builder.exitStatus() == QProcess::NormalExit)
    run.exitCode = builder.exitCode();
  // Read after the wait, so the text holds everything the process wrote. Bytes that are not UTF-8
  // would become U+FFFD in this comparison text.
  run.errors = QString::fromUtf8(builder.readAllStandardError());
  return run;
}

// The builder run on `arguments` as their bytes stand, which QProcess would pass as text: the shell
// makes each word with printf.
BuilderRun runBuilderOnBytes(const QByteArrayList& arguments, const QString& folder) {
  // The script execs its own $0, which is the builder path passed after the script below. The
  // shell is therefore replaced by the builder, and the run's status is the builder's.
  QString script = QStringLiteral("exec \"$0\"");
  for (const QByteArray& argument : arguments) {
    QString octal;
    // Each byte becomes a three-digit octal escape that printf turns back into that exact byte,
    // whatever the locale. For example, the byte 0xE9 (233) gives \351 and 'a' (97) gives \141.
    for (const char c : argument) octal += QString("\\%1").arg(uchar(c), 3, 8, QChar('0'));
    // Each argument is its own double-quoted command substitution, so spaces and shell characters
    // inside it stay within one word.
    script += " \"$(printf '" + octal + "')\"";
  }
  // After "-c" and the script, the shell's next argument becomes $0, here the builder's path.
  return runBuilder(QStringLiteral("/bin/sh"), {"-c", script, KVT_PAYLOAD_BUILDER}, folder);
}

// A member file or link of the block, or a table entry, for a compressed setup.
struct Item {
  // File and Link become members of the block (addMember, addMemberLink), and Entry becomes a
  // table entry named by `path`. `target` is read only for a Link.
  enum Kind { File, Link, Entry } kind;
  QByteArray path;
  QByteArray target;
};
// Small factories that leave unused fields empty, so a case's item list reads as a plain sequence
// of kinds and paths.
Item memberFile(const QByteArray& path) { return {Item::File, path, {}}; }
Item memberLink(const QByteArray& path, const QByteArray& target) { return {Item::Link, path, target}; }
Item tableEntry(const QByteArray& name) { return {Item::Entry, name, {}}; }

// Fixture built on PayloadTest, whose m_stub, m_work, folder, source, writeFile, readFile,
// prepare, openInto, build and tree the tests use as given. It adds ways to run the command, to
// build compressed payloads from Item lists, and to compare a folder before and after.
class PayloadBuilderTest : public PayloadTest {
 protected:
  // Runs the builder in `d` with `arguments` to write "setup" there, over an old output when
  // `existed`. With `expected` empty it builds a setup that `built` looks at, and the old output
  // comes back for the next case; else it fails with that reason and changes nothing.
  void expectBuild(const QString& d, const QStringList& arguments, const QString& expected, bool existed,
                   const std::function<void()>& built) {
    // Taken before the run, so a refusal can be shown to leave every file, an old output included,
    // byte for byte.
    const auto before = snapshot(d);
    // --out is relative, so it names the file "setup" inside `d`, where runBuilder makes the
    // command run.
    const BuilderRun run =
        runBuilder(KVT_PAYLOAD_BUILDER, QStringList{"--stub", m_stub, "--out", "setup"} + arguments, d);
    // A build exits 0 and a refused build exits 1; the malformed options that exit 2 are covered
    // by TheCommandLineNamesItsFaultAndWritesNothing.
    EXPECT_EQ(run.exitCode, expected.isEmpty() ? 0 : 1);
    // A refusal prints exactly one line, prefixed with the program's name. A success prints
    // nothing at all on standard error.
    EXPECT_EQ(run.errors, expected.isEmpty() ? QString() : "KVTpayload: " + expected + "\n");
    // On refusal, `built` is never called and the folder must match the snapshot.
    if (!expected.isEmpty()) {
      EXPECT_EQ(snapshot(d), before);
      return;
    }
    // Reached only on success, so the caller's check always looks at the setup just written.
    built();
    // Puts the folder back as the next case expects: the same old text when `existed`, or no
    // output at all. The next refusal's snapshot therefore always starts from one known state.
    if (existed)
      writeFile(d + "setup", "the old setup");
    else
      QFile::remove(d + "setup");
  }

  // Writes to `out` a compressed setup: the decompressor, the block "pkg\app.lzma", then `items`.
  // Each file holds its own path. The builder's error, empty when it built the setup.
  QString writeCompressed(const std::vector<Item>& items, const QString& out) {
    // Built through the class rather than the command, so member paths and link targets reach the
    // builder as raw bytes, with no argument parsing in between.
    PayloadBuilder builder;
    builder.setStub(m_stub);
    // The flag, the type 7 decompressor in group 2 and the block "pkg\app.lzma" are the same for
    // every case. A case therefore differs only in its items, and a message can always name that
    // block.
    builder.setFlags(PayloadFormat::Flag::Compressed);
    builder.addFile(2, 7, "KVTdecompress.so", decompressorPath());
    builder.addBlock(2, "pkg\\app.lzma");
    // Numbers the sources item0, item1 and so on in order, so two items with the same path never
    // share a source file.
    int n = 0;
    for (const Item& item : items) {
      // A source is made for every kind, links included, though only files and entries read it.
      const QString held = source("item" + QString::number(n++), item.path);
      // Entries go into the table as group 1, type 4, with their path decoded from UTF-8; members
      // keep `path` as bytes.
      if (item.kind == Item::Entry)
        builder.addFile(1, 4, QString::fromUtf8(item.path), held);
      else if (item.kind == Item::Link)
        builder.addMemberLink(item.path, item.target);
      else
        builder.addMember(item.path, held);
    }
    // The builder's error text, which is empty when the output was written.
    return builder.write(out);
  }

  // Every file below `folder` as "path=bytes", every link as "path->target", in
  // the file system's own bytes (decoded names may not hold them), sorted.
  static QByteArrayList extracted(const QString& folder) {
    // Paths are kept as the file system's bytes and never decoded. A member such as caf\xe9, which
    // is not valid UTF-8, is therefore listed as it is on disk.
    QByteArrayList found;
    addExtracted(QFile::encodeName(folder), {}, found);
    // readdir gives no fixed order, so the list is sorted, and callers sort their expectations the
    // same way before comparing.
    std::sort(found.begin(), found.end());
    return found;
  }

  // Walks `folder` recursively with POSIX calls on byte paths, appending each entry's line with
  // `prefix` before its name. A failed ASSERT here returns only from this level of the walk.
  static void addExtracted(const QByteArray& folder, const QByteArray& prefix, QByteArrayList& found) {
    DIR* dir = ::opendir(folder.constData());
    ASSERT_NE(dir, nullptr) << folder.toStdString();
    while (const dirent* entry = ::readdir(dir)) {
      const QByteArray name(entry->d_name);
      // readdir also lists the folder itself and its parent, and walking either would never end.
      if (name == "." || name == "..") continue;
      const QByteArray path = folder + "/" + name;
      struct stat st {};
      // lstat, not stat, so a link is seen as a link and never followed into its target.
      ASSERT_EQ(::lstat(path.constData(), &st), 0);
      if (S_ISDIR(st.st_mode)) {
        // A folder adds no line of its own, only its contents under its name and "/". An empty
        // folder therefore leaves no trace in the list.
        addExtracted(path, prefix + name + "/", found);
      } else if (S_ISLNK(st.st_mode)) {
        // readlink does not end the target with a NUL, so only `length` bytes are kept. A failed
        // call returns -1, which is clamped to 0 and gives an empty target.
        char target[PATH_MAX];
        const ssize_t length = ::readlink(path.constData(), target, sizeof target);
        found << prefix + name + "->" + QByteArray(target, int(std::max<ssize_t>(length, 0)));
      } else {
        // Anything that is neither a folder nor a link is listed with its whole content, read by
        // bytesAt.
        found << prefix + name + "=" + bytesAt(path);
      }
    }
    ::closedir(dir);
  }

  // Reads a file by its byte path in chunks of 4096 bytes. A file that cannot be opened gives
  // empty bytes rather than failing the test.
  static QByteArray bytesAt(const QByteArray& path) {
    // O_CLOEXEC keeps the descriptor from passing into any child process started while it is open.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    QByteArray bytes;
    char chunk[4096];
    // The loop stops when read returns 0 at the end of the file, or -1 on an error, keeping
    // whatever bytes it has already read.
    for (ssize_t got = 0; fd >= 0 && (got = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, got);
    if (fd >= 0) ::close(fd);
    return bytes;
  }

  // Every file of `folder` with its bytes: what a failed build must leave as it was.
  static std::map<QString, QByteArray> snapshot(const QString& folder) {
    // Keyed by file name and one level deep only: files in subfolders are not looked at, and the
    // Files filter leaves out subfolders themselves.
    std::map<QString, QByteArray> files;
    // Hidden and System are added so that dotfiles and special files count too. A symbolic link is
    // recorded by its resolved target, prefixed with "-> ", and is never read through.
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System))
      files[info.fileName()] =
          info.isSymLink() ? "-> " + QFile::encodeName(info.symLinkTarget()) : readFile(info.filePath());
    return files;
  }

  // Runs the command with --help and returns what it prints on standard output; only the wait is
  // checked, not the exit status.
  static QString helpText() {
    QProcess help;
    help.start(KVT_PAYLOAD_BUILDER, {"--help"});
    EXPECT_TRUE(help.waitForFinished(60000));
    return QString::fromUtf8(help.readAllStandardOutput());
  }

  // The builder's error for `names` as table entries, empty when it built them.
  QString errorFor(const QStringList& names, const QStringList& sideNames = {}) {
    // Every name shares the one source "data", so cases differ only in their names. Names become
    // table entries of group 1, type 4, and side names become side files of type 4.
    PayloadBuilder builder;
    builder.setStub(m_stub);
    for (const QString& name : names) builder.addFile(1, 4, name, source("data", "d"));
    for (const QString& name : sideNames) builder.addSideFile(4, name);
    // The output goes to one fixed path under m_work. TwoEntriesExtractedAsTheSameFileAreRefused
    // opens the file left there by its last successful call.
    return builder.write(m_work + "/out.bin");
  }
};

// The output may not be the stub or a source under any spelling: relative, through "./", through a
// symbolic or hard link, or as a member of the block. Each refusal exits 1, names both paths and
// changes nothing.
TEST_F(PayloadBuilderTest, TheOutputMayBeNeitherTheStubNorASource) {
  const QString d = folder("same");
  // Named as the default stub, so that the builder copied into this folder finds it beside itself
  // when --stub is not given.
  writeFile(d + "KVTsetup", "the setup program");
  writeFile(d + "x", "a source");
  ASSERT_EQ(::symlink("KVTsetup", QFile::encodeName(d + "setup-link").constData()), 0);
  // A hard link is a second name for the same file with no path in common, so the check cannot
  // rest on comparing spellings.
  ASSERT_EQ(
      ::link(QFile::encodeName(d + "KVTsetup").constData(), QFile::encodeName(d + "setup-hard").constData()),
      0);
  ASSERT_EQ(::symlink("x", QFile::encodeName(d + "x-link").constData()), 0);
  // The builder runs from this copy, so with no --stub it takes the KVTsetup beside it; the first
  // case depends on this.
  ASSERT_TRUE(QFile::copy(KVT_PAYLOAD_BUILDER, d + "KVTpayload"));
  struct Case {
    const char* what;
    QStringList arguments;
    QString expected;
  };
  const QString stub = d + "KVTsetup";
  // Every case but the last gives x as a table entry's source, which is what makes x a source at
  // all.
  const QStringList package = {"--file", "1:0:p.msi=" + d + "x"};
  const std::vector<Case> cases = {
      {"the default stub beside the builder", QStringList{"--out", "KVTsetup"} + package,
       "the output KVTsetup is the same file as the stub " + stub},
      {"the stub spelt otherwise", QStringList{"--stub", stub, "--out", d + "./KVTsetup"} + package,
       "the output " + d + "./KVTsetup is the same file as the stub " + stub},
      {"the stub through a symbolic link", QStringList{"--stub", stub, "--out", d + "setup-link"} + package,
       "the output " + d + "setup-link is the same file as the stub " + stub},
      {"the stub through a hard link", QStringList{"--stub", stub, "--out", d + "setup-hard"} + package,
       "the output " + d + "setup-hard is the same file as the stub " + stub},
      {"a table source", QStringList{"--stub", stub, "--out", "x"} + package,
       "the output x is the same file as the source " + d + "x"},
      {"a table source through a symbolic link", QStringList{"--stub", stub, "--out", d + "x-link"} + package,
       "the output " + d + "x-link is the same file as the source " + d + "x"},
      {"a member of the block",
       QStringList{"--stub", stub, "--out", "x-link", "--file", "2:7:d.so=" + decompressorPath(), "--block",
                   "2:pkg\\a.lzma", "--member", "a.msi=x"},
       "the output x-link is the same file as the source x"},
  };
  // One snapshot serves all cases, because every case is refused and the folder must never change.
  const auto before = snapshot(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The copy is run, not KVT_PAYLOAD_BUILDER, so that the default stub is the one in this
    // folder.
    const BuilderRun run = runBuilder(d + "KVTpayload", c.arguments, d);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "KVTpayload: " + c.expected + "\n");
    EXPECT_EQ(snapshot(d), before);
  }
}

// Each refusal names its fault and writes nothing; a bad command line ends with 2, a refused build with 1.
TEST_F(PayloadBuilderTest, TheCommandLineNamesItsFaultAndWritesNothing) {
  // Holds the package and a minimal configuration file with a CRLF line end, which the cases use
  // as sources.
  const QString d = folder("command-line");
  writeFile(d + "app.msi", "the package");
  writeFile(d + "setup.ini", "[GeneralOptions]\r\n");
  struct Case {
    QStringList arguments;
    int exitCode;
    QString expected;  // empty when the setup is built
  };
  // The suffix shared by the --file parse errors, which repeats the expected form.
  const QString file = "; expected --file GROUP:TYPE:NAME=SOURCE";
  // Group and type are read as unsigned 32-bit numbers: 4294967295, which is 2^32 - 1, is the
  // largest accepted, and 4294967296 is refused with status 2.
  const QString number = " is not a number from 0 to 4294967295";
  const QString noEntry = "the payload has no entry; a setup needs at least one --file or --block";
  // Refusals of the build itself (no entry, a missing configuration entry, an unreadable source)
  // exit 1, while malformed or unknown options exit 2. A --side alone still leaves the payload
  // with no entry, yet --side-files with --configuration builds.
  const std::vector<Case> cases = {
      {{}, 1, noEntry},
      {{"--side", "0:app.msi"}, 1, noEntry},
      {{"--configuration"}, 1, noEntry},
      {{"--configuration", "--file", "1:0:a.msi=app.msi"},
       1,
       "--configuration needs a type 3 entry, the configuration file (--file 0:3:NAME=SOURCE)"},
      {{"--file", "1:0:a.msi=none"}, 1, "cannot read none"},
      {{"--file", "1:0:a.msi=app.msi"}, 0, {}},
      {{"--configuration", "--file", "0:3:setup.ini=setup.ini"}, 0, {}},
      {{"--side-files", "--configuration"}, 0, {}},
      {{"--file", "4294967295:4294967295:a.msi=app.msi"}, 0, {}},
      {{"--file", "4294967296:0:a=app.msi"},
       2,
       "--file \"4294967296:0:a=app.msi\": GROUP \"4294967296\"" + number + file},
      {{"--file", "1:4294967296:a=app.msi"},
       2,
       "--file \"1:4294967296:a=app.msi\": TYPE \"4294967296\"" + number + file},
      {{"--file", "x:0:a=app.msi"}, 2, "--file \"x:0:a=app.msi\": GROUP \"x\"" + number + file},
      {{"--file", "app.msi"}, 2, "--file \"app.msi\": no \"=\"" + file},
      {{"--file", "1:a=app.msi"}, 2, "--file \"1:a=app.msi\": too few fields" + file},
      {{"--file", ":0:a=app.msi"}, 2, "--file \":0:a=app.msi\": GROUP is empty" + file},
      {{"--file", "1:0:a="}, 2, "--file \"1:0:a=\": SOURCE is empty" + file},
      {{"--block", "2:a=b"},
       2,
       "--block \"2:a=b\": \"=\" where the form has none; expected --block GROUP:NAME"},
      {{"--side", "x:a"}, 2, "--side \"x:a\": TYPE \"x\"" + number + "; expected --side TYPE:NAME"},
      {{"--member", "a="}, 2, "--member \"a=\": SOURCE is empty; expected --member STORED=SOURCE"},
      {{"--member-link", "a"}, 2, "--member-link \"a\": no \"=\"; expected --member-link STORED=TARGET"},
      {{"--bogus", "x"}, 2, "unknown option --bogus"},
      {{"--file"}, 2, "--file needs a value"},
  };
  // Each case reuses the same two source files in `d`.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    // Taken per case, after the previous case's output was removed, so every case starts from the
    // same two files.
    const auto before = snapshot(d);
    const BuilderRun run =
        runBuilder(KVT_PAYLOAD_BUILDER, QStringList{"--stub", m_stub, "--out", "setup"} + c.arguments, d);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.errors, c.expected.isEmpty() ? QString() : "KVTpayload: " + c.expected + "\n");
    // remove succeeds exactly when a setup was written. This both checks that it was built and
    // clears it for the next case.
    EXPECT_EQ(QFile::remove(d + "setup"), c.expected.isEmpty());
    // After the removal, a built case and a refused one must both leave the folder as it was.
    EXPECT_EQ(snapshot(d), before);
  }
}

// Every name that the setup refuses, or could not extract beside the others, is
// refused before anything is written; the names just inside each rule build a
// setup that reads its table and extracts.
TEST_F(PayloadBuilderTest, TheCommandRefusesWhatTheSetupCouldNotExtract) {
  // Holds a.txt, the source of every table entry that these cases add.
  const QString d = folder("refused");
  writeFile(d + "a.txt", "a");
  // 4096 bytes in Windows-1252, as stored (more in UTF-8), in parts that a file system holds.
  const QString long4096 = QStringList(17, QString::fromUtf8("\u00e9") + QString(239, 'n')).join('\\');
  // Each table entry is group 1, type 1, named `name`, with the one source a.txt.
  const auto file = [](const QString& name) { return QStringList{"--file", "1:1:" + name + "=a.txt"}; };
  const QString refuses = ", which the setup refuses";
  // The message for two names of which one needs the other's path, `both`, as a folder; the name
  // given earlier in the arguments comes first.
  const auto clash = [](const QString& earlier, const QString& later, const QString& both) {
    return QString("the names \"%1\" and \"%2\" need \"%3\" both as a file and as a folder")
        .arg(earlier, later, both);
  };
  // A member path of `length` bytes: 20 parts of 200 bytes and a last one.
  const auto deep = [](int length) {
    // 20 parts of 200 bytes joined by "/" take 20 * 200 + 20 = 4020 bytes with the slash before
    // the last part, so the last part of length - 4020 makes the path exactly `length` bytes. For
    // example, deep(4090) ends in a part of 70 bytes, and every part stays under 255.
    return QStringList(20, QString(200, 'n')).join('/') + '/' + QString(length - 4020, 'n');
  };
  // The decompressor and the block "pkg\app.lzma" that the member cases append to.
  const QStringList block = {"--file", "2:7:KVTdecompress.so=" + decompressorPath(), "--block",
                             "2:pkg\\app.lzma"};
  // With "/pkg/" before it, a member of 4090 bytes unpacks at a path of 4095.
  const auto tooLong = [](const QString& member) {
    // Counting "/" before "pkg/" adds 5 bytes: a member of 4091 bytes gives 5 + 4091 = 4096, one
    // past the limit, and 4090 gives exactly 4095.
    return "the member \"" + member +
           "\" unpacks at a path that, even below \"/\", has 4096 bytes, more than the 4095 bytes that the "
           "system opens by name";
  };
  // A block folder of 4093 bytes in UTF-8, as long as the setup unpacks into: 15 parts of 85 "€"
  // and one of 84 "€" and "a".
  const QString euros4093 =
      QStringList(15, QString(85, QChar(0x20ac))).join('\\') + '\\' + QString(84, QChar(0x20ac)) + "a";
  // euros4093 works out to 15 * 85 * 3 = 3825 bytes of "€", 15 backslashes and 84 * 3 + 1 = 253
  // for the last part, 4093 in all, the largest block folder accepted.
  struct Case {
    QStringList arguments;
    QString expected;  // empty when the setup is built
  };
  // long4096 is 17 parts of 240 bytes in Windows-1252 plus 16 separators, 4096 bytes, so one more
  // character is refused. A part's limit counts UTF-8 bytes instead: 128 "é" make 256 and are
  // refused, while 127 "é" and "p" make 255.
  const std::vector<Case> cases = {
      {file("sub") + file("sub\\a.txt"), clash("sub", "sub\\a.txt", "sub")},
      {file("sub\\a.txt") + file("sub"), clash("sub\\a.txt", "sub", "sub")},
      {file("a\\b") + file("a\\b\\c\\d"), clash("a\\b", "a\\b\\c\\d", "a\\b")},
      {file("a/b/c/d") + file("a\\b"), clash("a/b/c/d", "a\\b", "a\\b")},
      {file("pkg") + QStringList{"--block", "2:pkg\\app.lzma"}, clash("pkg", "pkg\\app.lzma", "pkg")},
      {QStringList{"--block", "2:pkg\\sub\\app.lzma"} + file("pkg\\sub"),
       clash("pkg\\sub\\app.lzma", "pkg\\sub", "pkg\\sub")},
      {file("a.txt") + file("a.txt"), "the names \"a.txt\" and \"a.txt\" are extracted as the same file"},
      {{"--block", "2:app.lzma"}, "the compressed block's name \"app.lzma\" has no folder" + refuses},
      {file(""), "the name \"\" is empty" + refuses},
      {file("\\evil.txt"), "the name \"\\evil.txt\" is absolute" + refuses},
      {file("/tmp/evil.txt"), "the name \"/tmp/evil.txt\" is absolute" + refuses},
      {file("C:\\evil.txt"), "the name \"C:\\evil.txt\" starts with a drive letter" + refuses},
      {file("c:evil.txt"), "the name \"c:evil.txt\" starts with a drive letter" + refuses},
      {file("C:"), "the name \"C:\" starts with a drive letter" + refuses},
      {file("a:x.txt"), "the name \"a:x.txt\" starts with a drive letter" + refuses},
      {file("z:x.txt"), "the name \"z:x.txt\" starts with a drive letter" + refuses},
      {file("A:x.txt"), "the name \"A:x.txt\" starts with a drive letter" + refuses},
      {file("Z:x.txt"), "the name \"Z:x.txt\" starts with a drive letter" + refuses},
      {file("..\\evil.txt"), "the name \"..\\evil.txt\" holds a \"..\" part" + refuses},
      {file("a\\.\\evil.txt"), "the name \"a\\.\\evil.txt\" holds a \".\" part" + refuses},
      {file("a\\\\evil.txt"), "the name \"a\\\\evil.txt\" holds an empty part" + refuses},
      {file("sub\\"), "the name \"sub\\\" holds an empty part" + refuses},
      {file(long4096 + "x"),
       "the name \"" + long4096 + "x\" is 4097 bytes long, more than the 4096 bytes that the setup reads"},
      {file("a.txt") + QStringList{"--side", "0:..\\evil.msi"},
       "the name \"..\\evil.msi\" holds a \"..\" part" + refuses},
      {QStringList{"--side-files", "--side", "0:" + long4096 + "x"},
       "the name \"" + long4096 + "x\" is 4097 bytes long, more than the 4096 bytes that the setup reads"},
      {file("sub\\" + QString(128, QChar(0xe9))),
       "the name \"sub\\" + QString(128, QChar(0xe9)) +
           "\" holds a part of 256 bytes, more than the 255 bytes of a file name"},
      {file(QString(127, QChar(0xe9)) + "p"), {}},
      {file(long4096), {}},
      {file("sub\\a.txt") + file("sub\\b.txt"), {}},
      {file("sub") + file("subx\\a"), {}},
      {QStringList{"--file", "2:7:KVTdecompress.so=" + decompressorPath(), "--block",
                   "2:" + euros4093 + "\\a.lzma"},
       {}},
      {block + QStringList{"--member-link", deep(4090) + "=x"}, {}},
      {block + QStringList{"--member-link", deep(4091) + "=x"}, tooLong(deep(4091))},
      {block + QStringList{"--member", deep(4090) + "=a.txt"}, {}},
      {block + QStringList{"--member", deep(4091) + "=a.txt"}, tooLong(deep(4091))},
      {QStringList{"--file", "2:7:KVTdecompress.so=" + decompressorPath(), "--block", "2:pkg\\app.lzma"} +
           file("pkg2"),
       {}},
      {file("ab:x") + file("a\\..b") + file(".a"), {}},
      // Only an ASCII letter names a drive: the characters beside the letters, a digit and a
      // Windows-1252 letter are plain.
      {file("@:x") + file("[:x") + file("`:x") + file("{:x") + file("1:x") +
           file(QString::fromUtf8("\u00e9:x")),
       {}},
  };
  // Each case runs twice, first with no output in the folder and then over an old one, so a
  // refusal is shown to leave either state as it was.
  for (const bool existed : {false, true}) {
    // Written once before the second round; expectBuild restores it after each successful case.
    if (existed) writeFile(d + "setup", "the old setup");
    for (const Case& c : cases) {
      // Cut to 200 characters, since the long-name cases would otherwise flood the trace.
      SCOPED_TRACE(c.arguments.join(' ').left(200).toStdString() + (existed ? " over an old output" : ""));
      // On success, the built setup must open, read its table and prepare extraction into a fresh
      // folder before expectBuild restores the output.
      expectBuild(d, c.arguments, c.expected, existed, [&] {
        CPayloadArchive archive;
        EXPECT_EQ(prepare(archive, d + "setup", TestEnv::freshDir("x")), PayloadError::Ok);
        archive.CleanupArchive();
      });
    }
  }
}

// A build that fails on a missing stub, a missing source after a good one, or a missing member
// must leave the folder exactly as before: the old output when there was one, nothing otherwise.
TEST_F(PayloadBuilderTest, AFailedBuildLeavesTheOldOutputOrNone) {
  const QString d = folder("failed");
  const QString good = source("good", "good");
  struct Case {
    const char* what;
    std::function<void(PayloadBuilder&)> items;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"a missing stub",
       [&](PayloadBuilder& b) {
         b.setStub(m_work + "/none");
         b.addFile(1, 0, "a.msi", good);
       },
       "cannot read " + m_work + "/none"},
      {"a missing source after a good one",
       [&](PayloadBuilder& b) {
         b.addFile(1, 0, "a.msi", good);
         b.addFile(1, 1, "b.cab", m_work + "/none");
       },
       "cannot read " + m_work + "/none"},
      {"a missing member",
       [&](PayloadBuilder& b) {
         b.addFile(2, 7, "KVTdecompress.so", decompressorPath());
         b.addBlock(2, "pkg\\a.lzma");
         b.addMember("a.msi", good);
         b.addMember("b.cab", m_work + "/none");
       },
       "cannot read " + m_work + "/none"},
  };
  // The old output comes first here. It is removed after its round, so the second round runs with
  // no output in the folder.
  for (const bool existed : {true, false}) {
    if (existed) writeFile(d + "setup", "the old setup");
    // One snapshot per round, since no case of that round may change the folder.
    const auto before = snapshot(d);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (existed ? " over an old output" : ""));
      PayloadBuilder builder;
      builder.setStub(m_stub);
      // Each case adds its own items; the first also replaces the stub set just above with one
      // that is missing.
      c.items(builder);
      // Every case must fail with the message that names the missing file.
      EXPECT_EQ(builder.write(d + "setup"), c.expected);
      EXPECT_EQ(snapshot(d), before);
    }
    // Clears the old output before the round without one; in that round it removes nothing.
    QFile::remove(d + "setup");
  }
}

// The format's sizes and offsets are 32-bit; the same checks run here on a lower limit.
TEST_F(PayloadBuilderTest, LimitsHoldAtTheirValueAndRefuseOneByteMore) {
  // setOffsetLimit lowers the limit to 20000, so each edge is reached with small files while the
  // builder runs its usual checks.
  constexpr qint64 kLimit = 20000;
  const qint64 stub = QFileInfo(m_stub).size();
  // With a.msi and b.bin, the table takes 2 * 25 = 50 bytes after the entries.
  const qint64 table = 2 * (20 + 5);  // two headers and their five-letter names
  const QString d = folder("limits");
  const QString out = d + "setup";
  struct Case {
    const char* what;
    qint64 first;
    qint64 second;
    QString expected;
  };
  // Bytes left for the entries and table after the stub, so that in the first case stub + 100 +
  // second + table equals exactly 20000.
  const qint64 both = kLimit - stub;
  const QString past = QStringLiteral("the %1 bytes that the payload's offsets can reach").arg(kLimit);
  // The cases work out as follows. Case one ends the table at 20000 and builds; case two ends it
  // at 20001. Case three ends the entries at 20000, so the table reaches 20050; case four ends
  // them at 20001. Case five's second entry alone ends at stub + 20000. Case six's entry holds
  // 20001 bytes and is refused for its size before any offset.
  const std::vector<Case> cases = {
      {"the trailer at the last offset", 100, both - table - 100, {}},
      {"the trailer one byte further", 100, both - table - 99,
       QString("with the file table and side-file records the file reaches %1 bytes, past ").arg(kLimit + 1) +
           past},
      {"the entries ending at the last offset", 100, both - 100,
       QString("with the file table and side-file records the file reaches %1 bytes, past ")
               .arg(kLimit + table) +
           past},
      {"the entries ending one byte further", 100, both - 99,
       QString("with the entry \"b.bin\" the file reaches %1 bytes, past ").arg(kLimit + 1) + past},
      {"an entry of the largest size", 0, kLimit,
       QString("with the entry \"b.bin\" the file reaches %1 bytes, past ").arg(stub + kLimit) + past},
      {"an entry one byte larger", 0, kLimit + 1,
       QString("the entry \"b.bin\" holds %1 bytes, more than the %2 bytes that an entry can hold")
           .arg(kLimit + 1)
           .arg(kLimit)},
  };
  // Written once: every refused case must keep it, and the successful first case replaces it.
  writeFile(out, "the old setup");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = snapshot(d);
    PayloadBuilder builder;
    builder.setStub(m_stub);
    builder.setOffsetLimit(kLimit);
    builder.addFile(1, 0, "a.msi", source("a", QByteArray(c.first, 'a')));
    builder.addFile(1, 1, "b.bin", source("b", QByteArray(c.second, 'b')));
    EXPECT_EQ(builder.write(out), c.expected);
    // A refused case must leave the folder, including the last good output, as it was.
    if (!c.expected.isEmpty()) {
      EXPECT_EQ(snapshot(d), before);
      continue;
    }
    const QByteArray written = readFile(out);
    // Reads a 32-bit little-endian field 60 bytes before the end of the file. In the first case it
    // must equal 20000, the stub, entries and table together.
    EXPECT_EQ(qFromLittleEndian<quint32>(written.constData() + written.size() - 60), quint32(kLimit));
    CPayloadArchive archive;
    // The archive reader must accept a payload that sits exactly at the limit.
    EXPECT_EQ(openInto(archive, out, folder("x")), PayloadError::Ok);
  }
}

// The padding before a large entry counts toward both limits: the stub's 6000
// bytes and an entry of 100 leave the entry of 65537 bytes at 8192.
TEST_F(PayloadBuilderTest, TheOffsetLimitsCountThePaddingBeforeALargeEntry) {
  // The worked numbers below rest on a stub of exactly 6000 bytes.
  const qint64 stub = QFileInfo(m_stub).size();
  // With a stub of any other size, the test stops here.
  ASSERT_EQ(stub, 6000);
  // 6000 + 100 = 6100 rounds up to the next 4096-byte page, 8192, where the entry of 65537 bytes
  // starts. The entry therefore ends at 73729.
  const qint64 entryEnd = 8192 + 65537;
  // The table's 2 * (20 + 5) = 50 bytes follow, so the trailer starts at 73779.
  const qint64 trailerAt = entryEnd + 2 * (20 + 5);
  const auto past = [](qint64 reached, qint64 limit, const QString& what) {
    return QString(
               "with %1 the file reaches %2 bytes, past the %3 bytes that the payload's offsets can reach")
        .arg(what)
        .arg(reached)
        .arg(limit);
  };
  const QString table = QStringLiteral("the file table and side-file records");
  struct Case {
    qint64 limit;
    QString expected;
  };
  // Limits from the trailer down. 73779 builds, while 73778 and 73729 are both passed by the
  // table. 73728 is passed by the entry itself. Without its padding, the entry would end at 71637
  // and none of these limits would be reached, so the messages show the padding counted.
  const std::vector<Case> cases = {
      {trailerAt, {}},
      {trailerAt - 1, past(trailerAt, trailerAt - 1, table)},
      {entryEnd, past(trailerAt, entryEnd, table)},
      {entryEnd - 1, past(entryEnd, entryEnd - 1, "the entry \"b.bin\"")},
  };
  const QString out = folder("padded-limits") + "setup";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    PayloadBuilder builder;
    builder.setStub(m_stub);
    builder.setOffsetLimit(c.limit);
    builder.addFile(1, 0, "a.msi", source("a", bytesOf(100, 0)));
    builder.addFile(1, 1, "b.bin", source("b", bytesOf(65537, 1)));
    // Only the first case builds; the others must fail with the message that names what passes the
    // limit.
    EXPECT_EQ(builder.write(out), c.expected);
  }
  // Refused writes leave `out` as it was, so it still holds the first case's setup.
  CPayloadArchive archive;
  ASSERT_EQ(openInto(archive, out, folder("padded-x")), PayloadError::Ok);
  // The second entry, b.bin, starts at 8192 after its padding.
  EXPECT_EQ(archive.entries()[1].offset, 8192u);
}

// A stored entry larger than 65536 bytes starts on the next page of the file,
// after zero bytes, so that the setup copies it through the kernel; a smaller
// one, and the compressed block, follow right after what comes before. Each
// comes out byte for byte.
TEST_F(PayloadBuilderTest, StoredEntriesOver65536BytesStartOnAPageAndTheOthersFollowWhatComesBefore) {
  // A stored entry of `size` bytes, or the block when `size` is -1, and whether it must start on a
  // 4096-byte page.
  struct Case {
    qint64 size;  // -1 for the compressed block
    bool onPage;
  };
  // The entry of 17 pages ends on a page, so the one after it starts there without padding.
  const std::vector<Case> cases = {{65536, false},    {65537, true}, {1, false},
                                   {17 * 4096, true}, {65537, true}, {-1, false}};
  // Built through the class, so each entry's placement can be read back from the table.
  PayloadBuilder builder;
  builder.setStub(m_stub);
  builder.addFile(2, 7, "KVTdecompress.so", decompressorPath());
  // Entry 0 is the decompressor, so case i is entry i + 1, and entries()[i] is the entry whose end
  // its padding is measured from.
  for (size_t i = 0; i < cases.size(); ++i) {
    const QString name = "e" + QString::number(i);
    if (cases[i].size < 0) {
      builder.addBlock(2, "pkg\\app.lzma");
      // The block holds one member of 70000 bytes, yet the block itself follows with no padding,
      // as its case's onPage is false.
      builder.addMember("app.msi", source("app.msi", bytesOf(70000, int(i))));
    } else {
      builder.addFile(1, 4, name, source(name, bytesOf(cases[i].size, int(i))));
    }
  }
  const QString out = m_work + "/setup.bin";
  // An empty error means the setup was written.
  ASSERT_EQ(builder.write(out), QString());
  CPayloadArchive archive;
  const QString x = folder("placed");
  ASSERT_EQ(openInto(archive, out, x), PayloadError::Ok);
  // Extracting shows that each entry comes out whole, not only that it is placed.
  EXPECT_EQ(archive.ExtractAll(), PayloadError::Ok);
  // The whole output, in which the padding bytes are inspected.
  const QByteArray written = readFile(out);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const PayloadEntry& before = archive.entries()[i];
    const qint64 end = qint64(before.offset) + before.size;
    // Rounds `end` up to a multiple of 4096: an end of 6100 gives 8192, and an end already on a
    // page stays where it is.
    const qint64 expected = cases[i].onPage ? (end + 4095) / 4096 * 4096 : end;
    EXPECT_EQ(archive.entries()[i + 1].offset, expected);
    // Any gap before this entry must be zero bytes; with no padding the slice is empty.
    EXPECT_EQ(written.mid(end, expected - end), QByteArray(expected - end, '\0'));
    const QString name = "e" + QString::number(i);
    EXPECT_TRUE(cases[i].size < 0 ? readFile(x + "pkg/app.msi") == bytesOf(70000, int(i))
                                  : readFile(x + name) == bytesOf(cases[i].size, int(i)));
  }
}

// A table or side-file name holding a character outside Windows-1252 is refused, and the message
// names the character and its code point.
TEST_F(PayloadBuilderTest, NamesThatWindows1252CannotHoldAreRefused) {
  struct Case {
    QString name;
    QString character;
    const char* code;
  };
  const std::vector<Case> cases = {
      {QString::fromUtf8("Отчёт.txt"), QString::fromUtf8("О"), "041E"},
      {QString::fromUtf8("caf\u00e9\u0100.txt"), QString::fromUtf8("\u0100"), "0100"},
      {QString::fromUtf8("smile\U0001F600.txt"), QString::fromUtf8("\U0001F600"), "1F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // The code is printed in hex with at least four digits. A character beyond U+FFFF is named as
    // one character, although QString holds it as two.
    const QString expected = QString("the name \"%1\" holds \"%2\" (U+%3), which Windows-1252 cannot hold")
                                 .arg(c.name, c.character, c.code);
    // "ok.txt" comes first so the refusal is for a name that is not the first. The second check
    // puts the name among the side files instead.
    EXPECT_EQ(errorFor({"ok.txt", c.name}), expected);
    EXPECT_EQ(errorFor({"ok.txt"}, {c.name}), expected);
  }
}

// The NUL is refused wherever it stands, so that no name is checked only up to it.
TEST_F(PayloadBuilderTest, ANameHoldingANulIsRefused) {
  // A QString keeps a U+0000 and the characters after it, so the name's full length reaches the
  // builder.
  const QString nul(QChar(0));
  for (const QString& name :
       {nul, nul + "x.txt", "x.txt" + nul, "x.txt" + nul + "y", "sub\\" + nul + "\\a"}) {
    SCOPED_TRACE(name.toStdString());
    // The message quotes the whole name, NUL and what follows it included.
    const QString expected = "the name \"" + name + "\" holds a NUL, which the setup refuses";
    EXPECT_EQ(errorFor({"ok.txt", name}), expected);
    EXPECT_EQ(errorFor({"ok.txt"}, {name}), expected);
  }
}

// The name must extract as the only file, with every character unchanged after the round trip
// through Windows-1252.
TEST_F(PayloadBuilderTest, EveryWindows1252CharacterIsKept) {
  // The code page's ends and the five bytes it leaves undefined, which stand for themselves.
  const QString name =
      QString::fromUtf8("\u20ac\u0081\u008d\u008f\u0090\u009d\u0178 \u00a0\u00ff caf\u00e9.txt");
  const QString out = m_work + "/out.bin";
  // A single table entry of type 4 named by that name.
  ASSERT_TRUE(build(out, {"--file", "1:4:" + name + "=" + source("n", "n")}));
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(openInto(archive, out, x), PayloadError::Ok);
  EXPECT_EQ(archive.ExtractAll(), PayloadError::Ok);
  // tree must list exactly that one name.
  EXPECT_EQ(tree(x), QStringList{name});
}

// Names that extract at one path are refused: the same name, "\" against "/" as separator, and the
// same accented name. Names in different folders, or differing only in case, are built.
TEST_F(PayloadBuilderTest, TwoEntriesExtractedAsTheSameFileAreRefused) {
  struct Case {
    QString first;
    QString second;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a.txt", "a.txt", true},
      {"sub\\a.txt", "sub/a.txt", true},
      {QString::fromUtf8("\u00c9t\u00e9.txt"), QString::fromUtf8("\u00c9t\u00e9.txt"), true},
      {"sub\\a.txt", "a.txt", false},
      {"A.txt", "a.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.first + " " + c.second).toStdString());
    // "x.txt" comes first so the clash is between the second and third names.
    EXPECT_EQ(
        errorFor({"x.txt", c.first, c.second}),
        c.refused
            ? QString("the names \"%1\" and \"%2\" are extracted as the same file").arg(c.first, c.second)
            : QString());
  }
  // The last errorFor call, with x.txt, A.txt and a.txt, built m_work/out.bin, which is opened
  // here.
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(openInto(archive, m_work + "/out.bin", x), PayloadError::Ok);
  EXPECT_EQ(archive.ExtractAll(), PayloadError::Ok);
  // Both case variants extract side by side.
  EXPECT_EQ(tree(x), QStringList({"A.txt", "a.txt", "x.txt"}));
}

// A block compressed by the builder must be split into xz blocks of at most 8 MiB and still come
// out through the decompressor.
TEST_F(PayloadBuilderTest, ABlockCompressedOnManyCoresComesOutThroughTheDecompressor) {
  // Blocks of xz's own of 8 MiB, so that the setup decodes several at once in little memory.
  QByteArray member;
  // 40 mebibytes, each starting with its own index and padded with 'z' to 1 << 20 bytes, so the
  // member is 41943040 bytes and no two mebibytes are the same.
  for (int mebibyte = 0; mebibyte < 40; ++mebibyte)
    member += QByteArray::number(mebibyte).leftJustified(1 << 20, 'z');
  const QString out = m_work + "/setup.bin";
  // --compressed makes the builder compress the block itself from its member.
  ASSERT_TRUE(build(out, {"--compressed", "--file", "2:7:KVTdecompress.so=" + decompressorPath(), "--block",
                          "2:pkg\\app.lzma", "--member", "app.msi=" + source("app.msi", member)}));
  CPayloadArchive archive;
  const QString x = folder("x");
  ASSERT_EQ(prepare(archive, out, x), PayloadError::Ok);
  const PayloadEntry& block = archive.entries()[1];
  // The block's bytes are cut out of the setup by its table offset and size, so that xz can list
  // them.
  const QString blockFile = source("block.xz", readFile(out).mid(block.offset, block.size));
  QProcess xz;
  // --robot gives tab-separated lines. In each line that starts with "block", the field at index 7
  // is taken as that xz block's decoded size.
  xz.start("xz", {"--robot", "--list", "--verbose", blockFile});
  ASSERT_TRUE(xz.waitForFinished(60000));
  QList<qint64> sizes;  // each xz block's, decoded
  for (const QString& line : QString::fromUtf8(xz.readAllStandardOutput()).split('\n'))
    if (line.startsWith("block\t")) sizes << line.section('\t', 7, 7).toLongLong();
  // The member, its header and the tar's end: five whole blocks and a small one.
  EXPECT_EQ(sizes.size(), 6);
  // Each is at most 8 << 20 = 8388608 bytes.
  for (const qint64 size : sizes) EXPECT_LE(size, 8 << 20);
  // RunExtractFilesDll goes through the decompressor library, and the member must equal the 40 MiB
  // given.
  EXPECT_EQ(archive.RunExtractFilesDll({}, true), PayloadError::Ok);
  EXPECT_TRUE(readFile(x + "pkg/app.msi") == member);
}

// Each rule must appear in the help as written here.
TEST_F(PayloadBuilderTest, TheHelpTellsWhichNamesAreRefused) {
  const QStringList rules = {
      "one that starts with a drive letter (C:); a name with an empty, \".\" or \"..\" part",
      "the compressed block's NAME without a folder, or with one longer than 4093 bytes; a block without the "
      "decompressor (TYPE 7) before it; --compressed without a block.",
      "a member before any --block or in a later block;",
      "STORED and TARGET are kept as the bytes given.",
      "a file's STORED that ends with \"/\", a STORED that passes 4095 bytes with \"/\" and the block's "
      "folder before it;",
      "a link's TARGET that is empty, absolute, longer than 4095 bytes, or that leaves the block's folder or "
      "follows "
      "more than 40 links, read from the link's folder through the block's links (sub/l=../a.txt stays "
      "inside; e=d/s/.. leaves with d/s=..); two members, or a member and an entry, extracted as the same "
      "file or as a file and a folder",
  };
  // simplified() joins wrapped lines and collapses runs of spaces, so the rules above are written
  // with single spaces.
  const QString help = helpText().simplified();
  for (const QString& rule : rules) EXPECT_TRUE(help.contains(rule)) << rule.toStdString();
}

// Every member or link that the setup's decompressor refuses or cannot write,
// and every member that would lose another file, is refused before anything is
// written, with the member named.
TEST_F(PayloadBuilderTest, MembersTheSetupCouldNotExtractAreRefused) {
  // Every case reuses the block "pkg\app.lzma" through writeCompressed.
  const QString d = folder("members-refused");
  const QString refuses = ", which the setup refuses";
  const QByteArray n256(256, 'n');
  const QByteArray e128 = QString(128, QChar(0xe9)).toUtf8();
  // A part is limited to 255 bytes in UTF-8: 256 "n" and 128 "é" of 2 bytes each both make 256.
  const QString part256 = " holds a part of 256 bytes, more than the 255 bytes of a file name";
  const QString leaves = ", a target that leaves the block's folder" + refuses;
  const QString same = " are extracted as the same file";
  const auto both = [](const QString& file) {
    return QString(" need \"%1\" both as a file and as a folder").arg(file);
  };
  struct Case {
    std::vector<Item> items;
    QString expected;
  };
  // A link is followed from its own folder: "sub/l" to "../../x" climbs from sub above pkg. A
  // member "." names the block's own folder, which "pkg\app.lzma" needs as a folder. Table entries
  // under "pkg\" clash with members just as members do.
  const std::vector<Case> cases = {
      {{memberFile("../evil.txt")}, "the member \"../evil.txt\" holds a \"..\" part" + refuses},
      {{memberFile("data/..")}, "the member \"data/..\" holds a \"..\" part" + refuses},
      {{memberFile("/tmp/evil.txt")}, "the member \"/tmp/evil.txt\" is absolute" + refuses},
      {{memberFile("")}, "the member \"\" is empty" + refuses},
      {{memberFile(QByteArray("a\0b", 3))},
       "the member \"a" + QString(QChar(0)) + "b\" holds a NUL" + refuses},
      {{memberFile("sub/" + n256)}, "the member \"sub/" + QString(n256) + "\"" + part256},
      {{memberFile(e128)}, "the member \"" + QString::fromUtf8(e128) + "\"" + part256},
      {{memberFile("x/")}, "the member \"x/\" ends with \"/\", which the setup unpacks as a folder"},
      {{memberLink("l", "../x")}, "the member \"l\" links to \"../x\"" + leaves},
      {{memberLink("sub/l", "../../x")}, "the member \"sub/l\" links to \"../../x\"" + leaves},
      {{memberLink("sub/l", "./.././..")}, "the member \"sub/l\" links to \"./.././..\"" + leaves},
      {{memberLink("sub/l", "x/../../../y")}, "the member \"sub/l\" links to \"x/../../../y\"" + leaves},
      {{memberLink("l", "/etc/passwd")},
       "the member \"l\" links to \"/etc/passwd\", a target that is absolute" + refuses},
      {{memberLink("sub/l", "")}, "the member \"sub/l\" links to \"\", a target that is empty" + refuses},
      {{memberLink("l", QByteArray("a\0b", 3))},
       "the member \"l\" links to \"a" + QString(QChar(0)) + "b\", a target that holds a NUL" + refuses},
      {{memberLink("l", QByteArray(4096, 't'))},
       "the member \"l\" links to a target of 4096 bytes, more than the 4095 bytes that a link holds"},
      {{memberFile("a.txt"), memberFile("a.txt")}, "the members \"a.txt\" and \"a.txt\"" + same},
      {{memberFile("a.txt"), memberFile("./a.txt")}, "the members \"a.txt\" and \"./a.txt\"" + same},
      {{memberFile("a.txt"), memberLink("a.txt", "b.txt")}, "the members \"a.txt\" and \"a.txt\"" + same},
      {{memberFile("app.msi"), tableEntry("pkg\\app.msi")},
       "the name \"pkg\\app.msi\" and the member \"app.msi\"" + same},
      {{memberFile("sub"), memberFile("sub/a.txt")}, "the members \"sub\" and \"sub/a.txt\"" + both("sub")},
      {{memberFile("sub/a.txt"), memberFile("sub")}, "the members \"sub/a.txt\" and \"sub\"" + both("sub")},
      {{memberLink("d", "sub"), memberFile("d/x")}, "the members \"d\" and \"d/x\"" + both("d")},
      {{tableEntry("pkg\\sub"), memberFile("sub/a.txt")},
       "the name \"pkg\\sub\" and the member \"sub/a.txt\"" + both("pkg\\sub")},
      {{memberFile("sub"), tableEntry("pkg\\sub\\a.txt")},
       "the name \"pkg\\sub\\a.txt\" and the member \"sub\"" + both("sub")},
      {{memberFile(".")}, "the name \"pkg\\app.lzma\" and the member \".\"" + both(".")},
      {{memberFile("..")}, "the member \"..\" holds a \"..\" part" + refuses},
      {{memberFile("a/b"), memberFile("a//b")}, "the members \"a/b\" and \"a//b\"" + same},
  };
  // Runs without and then with an old output; a refused write through the class must leave either
  // as it was.
  for (const bool existed : {false, true}) {
    if (existed) writeFile(d + "setup", "the old setup");
    const auto before = snapshot(d);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.expected.left(200).toStdString() + (existed ? " over an old output" : ""));
      // Every case is refused with the exact message given.
      EXPECT_EQ(writeCompressed(c.items, d + "setup"), c.expected);
      EXPECT_EQ(snapshot(d), before);
    }
  }
}

// The members just inside each rule build a setup that extracts every one of them whole.
TEST_F(PayloadBuilderTest, MembersTheSetupExtractsWholeAreBuilt) {
  // Each sits just inside a limit: a part of 255 bytes, 127 "é" and "p" for 255 bytes of UTF-8,
  // and a link target of 4095 bytes.
  const QByteArray n255(255, 'n');
  const QByteArray e127p = QString(127, QChar(0xe9)).toUtf8() + "p";
  const QByteArray t4095(4095, 't');
  struct Case {
    std::vector<Item> items;
    QByteArrayList expected;  // below the extraction folder
  };
  // Expectations use extracted()'s form, with each file holding its own path. "\" and "C:x" stay
  // plain bytes in members, while "./x", "a//b" and "y/." extract at x, a/b and y. A table entry's
  // "\" becomes a folder, so pkg\a\b lands at pkg/a/b.
  const std::vector<Case> cases = {
      {{memberFile(n255)}, {"pkg/" + n255 + "=" + n255}},
      {{memberFile("sub/" + e127p)}, {"pkg/sub/" + e127p + "=sub/" + e127p}},
      {{memberLink("l", t4095)}, {"pkg/l->" + t4095}},
      {{memberFile("a.txt"), memberLink("sub/l", "../a.txt")}, {"pkg/a.txt=a.txt", "pkg/sub/l->../a.txt"}},
      {{memberLink("l", "."), memberLink("sub/./m", "x/../../a.txt")},
       {"pkg/l->.", "pkg/sub/m->x/../../a.txt"}},
      {{memberFile("A.txt"), memberFile("a.txt")}, {"pkg/A.txt=A.txt", "pkg/a.txt=a.txt"}},
      {{memberFile("C:x"), memberFile("..\\x"), memberFile("a\\b"), tableEntry("pkg\\a\\b")},
       {"pkg/C:x=C:x", "pkg/..\\x=..\\x", "pkg/a\\b=a\\b", "pkg/a/b=pkg\\a\\b"}},
      {{memberFile("./x"), memberFile("a//b"), memberFile("y/.")},
       {"pkg/x=./x", "pkg/a/b=a//b", "pkg/y=y/."}},
      {{memberFile("a/..b"), memberFile(".a"), memberFile("app.lzma")},
       {"pkg/a/..b=a/..b", "pkg/.a=.a", "pkg/app.lzma=app.lzma"}},
      {{tableEntry("pkg2\\app.msi"), tableEntry("PKG\\app.msi"), memberFile("app.msi")},
       {"pkg2/app.msi=pkg2\\app.msi", "PKG/app.msi=PKG\\app.msi", "pkg/app.msi=app.msi"}},
  };
  // Gives each case its own extraction folder.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.join(' ').left(200).toStdString());
    const QString out = m_work + "/setup.bin";
    // Every case here must build.
    ASSERT_EQ(writeCompressed(c.items, out), QString());
    CPayloadArchive archive;
    const QString x = folder("whole" + QString::number(n++));
    ASSERT_EQ(openInto(archive, out, x), PayloadError::Ok);
    EXPECT_EQ(archive.ExtractAll(), PayloadError::Ok);
    // With KeepState::Everything set, CleanupArchive must leave the extracted files in place, as
    // the listing below needs them.
    archive.setKeepState(KeepState::Everything);
    archive.CleanupArchive();
    // Sorted the same way extracted() sorts.
    QByteArrayList expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(extracted(x), expected);
  }
}

// A built setup, run as a program, extracts a link that stays inside and names that differ only in case.
TEST_F(PayloadBuilderTest, ASetupWithAnInsideLinkAndNamesOfOtherCaseExtractsThemWhole) {
  // The built setup is run as a program through BootstrapperRun, not opened with CPayloadArchive.
  BootstrapperRun s;
  const QString setup = s.work + "/setup";
  // Members A.txt and a.txt differ only in case, and sub/l points one level up to a.txt.
  ASSERT_TRUE(s.build(
      setup,
      {"--compressed", "--file", "2:7:KVTdecompress.so=" + decompressorPath(), "--block", "2:pkg\\app.lzma",
       "--member", "app.msi=" + source("app.msi", "app.msi"), "--member", "A.txt=" + source("A.txt", "A.txt"),
       "--member", "a.txt=" + source("a.txt", "a.txt"), "--member-link", "sub/l=../a.txt"}));
  // /extract: into a folder that the setup program fills.
  ASSERT_TRUE(s.run(setup, {"/extract:" + s.work + "/carried"}));
  EXPECT_EQ(s.exitCode, 0) << s.standardError.toStdString();
  EXPECT_EQ(extracted(s.work + "/carried"), QByteArrayList({"pkg/A.txt=A.txt", "pkg/a.txt=a.txt",
                                                            "pkg/app.msi=app.msi", "pkg/sub/l->../a.txt"}));
  // Reading through the link must give a.txt's bytes, not A.txt's, so the target's case is kept.
  EXPECT_EQ(readFile(s.work + "/carried/pkg/sub/l"), "a.txt");
}

// The arguments of a compressed setup for the command: the decompressor, then the block "pkg\app.lzma".
QByteArrayList compressedArguments() {
  // String-literal concatenation fixes the decompressor's path at compile time as bytes, ready for
  // runBuilderOnBytes.
  return {"--compressed", "--file", "2:7:KVTdecompress.so=" KVT_DECOMPRESSOR, "--block", "2:pkg\\app.lzma"};
}
// A member stored under the raw bytes `stored`, with the app.msi of the run's folder as its
// source.
QByteArrayList memberArgument(const QByteArray& stored) { return {"--member", stored + "=app.msi"}; }
// A link member stored under `stored` that points at `target`, both as raw bytes.
QByteArrayList linkArgument(const QByteArray& stored, const QByteArray& target) {
  return {"--member-link", stored + "=" + target};
}
// The links l<first> to l<last>, each to the next, the last to app.msi.
QByteArrayList linkChain(int first, int last) {
  // linkChain(0, 40) makes 41 links, l0 to l40, so reading l0 follows 41 links to reach app.msi.
  QByteArrayList chain;
  for (int n = first; n <= last; ++n)
    chain << linkArgument("l" + QByteArray::number(n),
                          n == last ? "app.msi" : "l" + QByteArray::number(n + 1));
  // Arguments in link order, the first link given first.
  return chain;
}

// What the setup would lose, or could never unpack whatever folder it is given,
// is refused with status 1 before anything is written, and names what it refuses.
TEST_F(PayloadBuilderTest, TheCommandRefusesWhatTheSetupWouldLoseOrNeverUnpack) {
  // Every case runs in this folder over the same old output.
  const QString d = folder("never");
  writeFile(d + "app.msi", "the package");
  // Present in every case, and each refusal must leave it unchanged.
  writeFile(d + "setup", "the old setup");
  const QByteArray library = "KVTdecompress.so=" KVT_DECOMPRESSOR;
  const QByteArrayList block = {"--block", "2:pkg\\app.lzma"};
  // A folder of 4094 bytes in UTF-8: 15 parts of 85 "€" and one of 84 "€" and "ab".
  const QString euros =
      QStringList(15, QString(85, QChar(0x20ac))).join('\\') + '\\' + QString(84, QChar(0x20ac)) + "ab";
  // Shared suffix of the refusals for a member given before any --block.
  const QString before = " comes before any --block; a member goes into the block given before it";
  const QString refuses = ", which the setup refuses";
  // A link that reaches outside only through d/s, whose target ".." climbs out of d.
  const QString throughDs = ", a target that leaves the block's folder through the link \"d/s\"" + refuses;
  // The replacement character that a byte invalid in UTF-8 becomes once a --file name is read as
  // text.
  const QString fffd(QChar(0xfffd));
  struct Case {
    QByteArrayList arguments;
    QString expected;
  };
  // Order matters: a member before any --block, a decompressor after the block, or members for a
  // second block are refused. Loops count the links followed: a to b to a, or the 41 links of
  // linkChain(0, 40), pass 40. Member messages show an invalid byte as \xE9, whereas a --file name
  // has already become U+FFFD.
  const std::vector<Case> cases = {
      {QByteArrayList{"--file", "1:0:app.msi=app.msi"} + memberArgument("x") +
           QByteArrayList{"--member", "y=none"},
       "the member \"x\"" + before},
      {QByteArrayList{"--file", "1:0:app.msi=app.msi"} + linkArgument("l", "app.msi"),
       "the member \"l\"" + before},
      {QByteArrayList{"--compressed", "--file", "2:7:" + library} + memberArgument("app.msi"),
       "the member \"app.msi\"" + before},
      {QByteArrayList{"--compressed", "--file", "2:7:" + library} + memberArgument("app.msi") + block,
       "the member \"app.msi\"" + before},
      {compressedArguments() + memberArgument("app.msi") + QByteArrayList{"--block", "2:pkg2\\b.lzma"} +
           memberArgument("b"),
       "the member \"b\" goes into the block \"pkg2\\b.lzma\", which the setup never unpacks: it unpacks "
       "only "
       "the first, \"pkg\\app.lzma\""},
      {QByteArrayList{"--compressed"} + block + memberArgument("app.msi"),
       "the compressed block \"pkg\\app.lzma\" needs the decompressor library before it, a type 7 entry "
       "(--file 2:7:KVTdecompress.so=SOURCE)"},
      {block + memberArgument("app.msi"),
       "the compressed block \"pkg\\app.lzma\" needs the decompressor library before it, a type 7 entry "
       "(--file 2:7:KVTdecompress.so=SOURCE)"},
      {QByteArrayList{"--compressed"} + block + QByteArrayList{"--file", "2:7:" + library} +
           memberArgument("app.msi"),
       "the decompressor library \"KVTdecompress.so\" comes after the compressed block \"pkg\\app.lzma\"; "
       "the "
       "setup needs it before the block"},
      {QByteArrayList{"--compressed", "--file", "0:7:" + library} + block + memberArgument("app.msi"),
       "the decompressor library \"KVTdecompress.so\" is in group 0; --compressed needs it in group 2, which "
       "a "
       "run extracts"},
      {{"--compressed", "--file", "1:0:app.msi=app.msi"},
       "--compressed needs a compressed block (--block GROUP:NAME)"},
      {QByteArrayList{"--compressed", "--file", "2:7:" + library, "--block",
                      "2:" + euros.toUtf8() + "\\a.lzma"},
       "the compressed block's name \"" + euros +
           "\\a.lzma\" has a folder of 4094 bytes, more than the 4093 bytes that the setup can unpack into, "
           "even below \"/\""},
      {compressedArguments() + linkArgument("d/s", "..") + linkArgument("e", "d/s/../.."),
       "the member \"e\" links to \"d/s/../..\"" + throughDs},
      {compressedArguments() + linkArgument("e", "d/s/..") + linkArgument("d/s", ".."),
       "the member \"e\" links to \"d/s/..\"" + throughDs},
      {compressedArguments() + linkArgument("a", "b") + linkArgument("b", "a"),
       "the member \"a\" links to \"b\", a target that follows more than 40 links" + refuses},
      {compressedArguments() + memberArgument("app.msi") + linkChain(0, 40),
       "the member \"l0\" links to \"l1\", a target that follows more than 40 links" + refuses},
      {{"--file", "1:0:caf\xe9.msi=app.msi"},
       "the name \"caf" + fffd + ".msi\" holds \"" + fffd + "\" (U+FFFD), which Windows-1252 cannot hold"},
      {compressedArguments() + memberArgument("caf\xe9") + memberArgument("caf\xe9"),
       "the members \"caf\\xE9\" and \"caf\\xE9\" are extracted as the same file"},
      {compressedArguments() + memberArgument("\xe9/../x"),
       "the member \"\\xE9/../x\" holds a \"..\" part" + refuses},
      {compressedArguments() + linkArgument("l", "\xe9/../.."),
       "the member \"l\" links to \"\\xE9/../..\", a target that leaves the block's folder" + refuses},
  };
  // One snapshot, since every case is refused.
  const auto old = snapshot(d);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.left(200).toStdString());
    // Sent as raw bytes, so member paths and targets that are not UTF-8 reach the builder
    // unchanged.
    const BuilderRun run = runBuilderOnBytes(
        QByteArrayList{"--stub", QFile::encodeName(m_stub), "--out", "setup"} + c.arguments, d);
    EXPECT_EQ(run.exitCode, 1);
    // One line of error for each refusal, naming what it refuses.
    EXPECT_EQ(run.errors, "KVTpayload: " + c.expected + "\n");
    // The old output and the package must still be exactly as they were.
    EXPECT_EQ(snapshot(d), old);
  }
}

// What lies just inside each of those rules builds, and the setup unpacks it exactly: member paths
// and link targets with the bytes given, links that lead elsewhere through others but stay inside.
TEST_F(PayloadBuilderTest, TheCommandBuildsWhatLiesJustInsideAndTheSetupUnpacksItExactly) {
  // The package's bytes are what every link that reads through must give.
  const QString d = folder("inside");
  writeFile(d + "app.msi", "the package");
  const QByteArray package = "pkg/app.msi=the package";
  // The expected listing for linkChain(1, 40): the package and 40 links, each pointing to the next
  // and the last to app.msi, exactly at the limit.
  QByteArrayList chain = {package};
  for (int n = 1; n <= 40; ++n)
    chain << "pkg/l" + QByteArray::number(n) + "->" + (n == 40 ? "app.msi" : "l" + QByteArray::number(n + 1));
  struct Case {
    QByteArrayList arguments;
    QByteArrayList expected;      // below the extraction folder
    QByteArrayList throughLinks;  // links that read as the package
  };
  // Without --compressed, a decompressor in group 0 still builds. "e" reaches app.msi through d/s,
  // whose ".." leaves d but stays inside pkg, in either order of the links. Bytes that are not
  // UTF-8 are kept in paths and targets alike.
  const std::vector<Case> cases = {
      {compressedArguments() + memberArgument("app.msi"), {package}, {}},
      {QByteArrayList{"--file", "0:7:KVTdecompress.so=" KVT_DECOMPRESSOR, "--block", "2:pkg\\app.lzma"} +
           memberArgument("app.msi"),
       {package},
       {}},
      {compressedArguments() + memberArgument("app.msi") + linkArgument("d/s", "..") +
           linkArgument("e", "d/s/app.msi"),
       {package, "pkg/d/s->..", "pkg/e->d/s/app.msi"},
       {"pkg/e"}},
      {compressedArguments() + linkArgument("e", "d/s/app.msi") + linkArgument("d/s", "..") +
           memberArgument("app.msi"),
       {package, "pkg/d/s->..", "pkg/e->d/s/app.msi"},
       {"pkg/e"}},
      {compressedArguments() + memberArgument("app.msi") + linkChain(1, 40), chain, {"pkg/l1"}},
      {compressedArguments() + memberArgument("caf\xe9") + memberArgument("caf\xe8") +
           linkArgument("l", "caf\xe9") + linkArgument("m", "x\xff"),
       {"pkg/caf\xe8=the package", "pkg/caf\xe9=the package", "pkg/l->caf\xe9", "pkg/m->x\xff"},
       {"pkg/l"}},
  };
  // Gives each case its own extraction folder.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').left(200).toStdString());
    const BuilderRun run = runBuilderOnBytes(
        QByteArrayList{"--stub", QFile::encodeName(m_stub), "--out", "setup"} + c.arguments, d);
    // On failure, the builder's message is shown with the status.
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    CPayloadArchive archive;
    const QString x = folder("unpacked" + QString::number(n++));
    // d + "setup" is overwritten by each case's build.
    ASSERT_EQ(openInto(archive, d + "setup", x), PayloadError::Ok);
    EXPECT_EQ(archive.ExtractAll(), PayloadError::Ok);
    // The extracted files must stay in place for the listing.
    archive.setKeepState(KeepState::Everything);
    archive.CleanupArchive();
    QByteArrayList expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(extracted(x), expected);
    // Each listed link is read through every link on its way and must give the package's bytes.
    for (const QByteArray& path : c.throughLinks)
      EXPECT_EQ(bytesAt(QFile::encodeName(x) + path), "the package") << path.toStdString();
  }
}

// A member refused by the command exits 1 and no output file is created.
TEST_F(PayloadBuilderTest, TheCommandRefusesAMemberWithStatus1AndCreatesNoOutput) {
  const QString d = folder("member-command");
  writeFile(d + "a.txt", "a");
  // The common prefix: a compressed setup with the decompressor and the block, to which each case
  // appends one refused member.
  const QStringList block =
      QStringList{"--stub", m_stub, "--out", "setup", "--compressed", "--file"} +
      QStringList{"2:7:KVTdecompress.so=" + decompressorPath(), "--block", "2:pkg\\app.lzma"};
  struct Case {
    QStringList arguments;
    QString expected;
  };
  const std::vector<Case> cases = {
      {{"--member", "../evil.txt=a.txt"},
       "the member \"../evil.txt\" holds a \"..\" part, which the setup refuses"},
      {{"--member-link", "out=../../x"},
       "the member \"out\" links to \"../../x\", a target that leaves the block's folder, which the setup "
       "refuses"},
      {{"--member", "app.msi=a.txt", "--file", "1:4:pkg\\app.msi=a.txt"},
       "the name \"pkg\\app.msi\" and the member \"app.msi\" are extracted as the same file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.toStdString());
    const auto before = snapshot(d);
    const BuilderRun run = runBuilder(KVT_PAYLOAD_BUILDER, block + c.arguments, d);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "KVTpayload: " + c.expected + "\n");
    // No output existed before, and none may exist after the refusal.
    EXPECT_FALSE(QFileInfo::exists(d + "setup"));
    EXPECT_EQ(snapshot(d), before);
  }
}

// The block's members as the tar archive records them, one line each in order: "path mode
// seconds.nanoseconds" for a file, "path -> target mode seconds.nanoseconds" for a link.
QStringList recordedMembers(const QString& payload) {
  // Reads only the table, cuts the block (entry 1) out of the file and lists it with libarchive's
  // xz filter and tar reader.
  CPayloadArchive table;
  table.SetArchivePath(payload);
  EXPECT_EQ(table.OpenArchive(), PayloadError::Ok);
  EXPECT_EQ(table.ReadTableOnly(), PayloadError::Ok);
  const PayloadEntry& block = table.entries().at(1);
  // displacement() is added to the entry's offset to find the block within the file's bytes.
  const QByteArray bytes =
      TestEnv::readFile(payload).mid(qint64(block.offset) + table.displacement(), block.size);
  // archive_read_free is the deleter, so the reader is freed on every return path.
  std::unique_ptr<archive, decltype(&archive_read_free)> in(archive_read_new(), &archive_read_free);
  archive_read_support_filter_xz(in.get());
  archive_read_support_format_tar(in.get());
  EXPECT_EQ(archive_read_open_memory(in.get(), bytes.constData(), size_t(bytes.size())), ARCHIVE_OK);
  QStringList found;
  archive_entry* entry = nullptr;
  // Only headers are read; member data is skipped, and the loop stops at the end of the archive or
  // at the first error.
  while (archive_read_next_header(in.get(), &entry) == ARCHIVE_OK) {
    QString line = QString::fromUtf8(archive_entry_pathname(entry));
    if (archive_entry_filetype(entry) == AE_IFLNK)
      line += " -> " + QString::fromUtf8(archive_entry_symlink(entry));
    // The mode is printed as four octal digits, so set-id and sticky bits show (04755 gives 4755).
    // Nanoseconds are padded to nine digits, so 1 ns prints as .000000001.
    found << line + QString(" %1 %2.%3")
                        .arg(archive_entry_perm(entry), 4, 8, QChar('0'))
                        .arg(qint64(archive_entry_mtime(entry)))
                        .arg(archive_entry_mtime_nsec(entry), 9, 10, QChar('0'));
  }
  return found;
}

// Each member is recorded with the permission bits and the modification time of its source as it
// was read, set-id and sticky bits too; a link as it always was.
TEST_F(PayloadBuilderTest, MembersAreRecordedWithTheModeAndTimeOfTheirSource) {
  // Times run from the epoch to the last second that a signed 32-bit count holds, 2147483647, and
  // one past it, so the record must carry times beyond 32 bits.
  const struct {
    const char* member;
    mode_t mode;
    timespec time;
    const char* recorded;
  } cases[] = {
      {"run.sh", 0755, {1234567890, 123456789}, "run.sh 0755 1234567890.123456789"},
      {"private.key", 0600, {1000000000, 1}, "private.key 0600 1000000000.000000001"},
      {"readme.txt", 0644, {1700000000, 999999999}, "readme.txt 0644 1700000000.999999999"},
      {"epoch", 0644, {0, 0}, "epoch 0644 0.000000000"},
      {"last", 0644, {2147483647, 0}, "last 0644 2147483647.000000000"},
      {"past", 0644, {2147483648, 0}, "past 0644 2147483648.000000000"},
      {"set-uid", 04755, {1, 2}, "set-uid 4755 1.000000002"},
      {"set-gid", 02750, {1, 2}, "set-gid 2750 1.000000002"},
      {"sticky", 01644, {1, 2}, "sticky 1644 1.000000002"},
  };
  PayloadBuilder builder;
  builder.setStub(m_stub);
  // The decompressor and the block come first, since each member goes into the block given before
  // it.
  builder.addFile(2, 7, "KVTdecompress.so", decompressorPath());
  builder.addBlock(2, "pkg\\app.lzma");
  QStringList expected;
  for (const auto& c : cases) {
    const QString path = source(c.member, c.member);
    const QByteArray native = QFile::encodeName(path);
    // The access time is UTIME_OMIT, so only the modification time changes.
    const timespec times[2] = {{0, UTIME_OMIT}, c.time};
    ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    // Confirms the file system kept the set-id and sticky bits that chmod asked for, before the
    // builder reads them.
    ASSERT_EQ(st.st_mode & 07777, c.mode) << c.member;
    // Added after its mode and time are set, since the builder records the source as it reads it.
    builder.addMember(c.member, path);
    expected << c.recorded;
  }
  // A link has no source file; it is recorded with mode 0777 and time 0 whatever its target holds.
  builder.addMemberLink("link", "run.sh");
  expected << "link -> run.sh 0777 0.000000000";
  const QString out = m_work + "/modes.bin";
  ASSERT_EQ(builder.write(out), QString());
  // The records must match in member order, the link last.
  EXPECT_EQ(recordedMembers(out), expected);
}

// The full path of the system's zlib, a shared library that exports no ExtractFiles.
QString systemZlib() {
  // Loaded by soname, so the loader searches its usual folders; dlinfo's link map then gives the
  // path it chose.
  void* zlib = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(zlib, nullptr);
  link_map* map = nullptr;
  // Skipped when the load failed, and recorded as a failure with -1.
  EXPECT_EQ(zlib ? ::dlinfo(zlib, RTLD_DI_LINKMAP, &map) : -1, 0);
  const QString path = map ? QFile::decodeName(map->l_name) : QString();
  // Only the path is kept; the library is closed again at once.
  if (zlib) ::dlclose(zlib);
  return path;
}

// What the loader says of `path`, which it cannot load.
QString loaderSays(const QString& path) {
  // The load must fail; dlerror()'s text is what the builder's message must quote.
  void* library = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_EQ(library, nullptr);
  if (library) ::dlclose(library);
  // Empty when the load unexpectedly succeeded, which the EXPECT above has already reported.
  return library ? QString() : QString::fromLocal8Bit(::dlerror());
}

// A decompressor library that the setup could not load, or that does not keep its contract, is
// refused with status 1 before anything is written; the file is taken where it is given, never
// from the system's library folders.
TEST_F(PayloadBuilderTest, TheCommandRefusesADecompressorLibraryThatDoesNotKeepTheSetupsContract) {
  const QString d = folder("contract");
  writeFile(d + "app.msi", "the package");
  // Plain text named as a library, one under the system's zlib name: the builder must load the
  // file where it is given rather than search for a library by name.
  writeFile(d + "text.so", "no library");
  writeFile(d + "libz.so.1", "no library either");
  // A working copy, given below by a bare name relative to the build's folder.
  ASSERT_TRUE(QFile::copy(decompressorPath(), d + "copy.so"));
  // A real shared library that the loader accepts but that lacks ExtractFiles.
  const QString zlib = systemZlib();
  // The loader names a file by its path from "/", which the builder gives it.
  const QString real = QFileInfo(d).canonicalFilePath() + "/";
  // %1 is the source as given on the command line, and the builder's remaining text follows.
  const QString library = "the decompressor library \"KVTdecompress.so\" (%1) ";
  const QString unloadable = library + "cannot be loaded as a shared library of this machine: %2";
  const QString earlier = library +
                          "was built for an earlier setup and does not keep the setup's all-or-nothing rule "
                          "(%2): it must be rebuilt with this setup";
  struct Case {
    const char* what;
    QString source;
    QString expected;  // empty when the setup is built
  };
  // The contract revision is compared with kExtractContractRevision. A library exporting none, one
  // lower, or one higher is refused, and a higher one is told to be built, not rebuilt.
  const std::vector<Case> cases = {
      {"the library of this build", decompressorPath(), {}},
      {"a copy given by a name without a folder", "copy.so", {}},
      {"a text file", "text.so", unloadable.arg("text.so", loaderSays(real + "text.so"))},
      {"a text file named as the system's zlib", "libz.so.1",
       unloadable.arg("libz.so.1", loaderSays(real + "libz.so.1"))},
      {"a missing file", d + "none.so", unloadable.arg(d + "none.so", loaderSays(d + "none.so"))},
      {"the system's zlib", zlib, library.arg(zlib) + "does not export ExtractFiles"},
      {"a library of an earlier setup", KVT_UNMARKED_DECOMPRESSOR,
       earlier.arg(KVT_UNMARKED_DECOMPRESSOR, "it exports no KVTExtractContract")},
      {"an older revision", KVT_OLDER_DECOMPRESSOR,
       earlier.arg(KVT_OLDER_DECOMPRESSOR, QString("its KVTExtractContract is %1, this setup needs %2")
                                               .arg(kExtractContractRevision - 1)
                                               .arg(kExtractContractRevision))},
      {"a later revision", KVT_LATER_DECOMPRESSOR,
       library.arg(KVT_LATER_DECOMPRESSOR) +
           QString(
               "was built for a later setup (its KVTExtractContract is %1, this setup needs %2): it must be "
               "built with this setup")
               .arg(kExtractContractRevision + 1)
               .arg(kExtractContractRevision)},
  };
  // Runs without and then with an old output, as in the other tests that use expectBuild.
  for (const bool existed : {false, true}) {
    if (existed) writeFile(d + "setup", "the old setup");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (existed ? " over an old output" : ""));
      const QStringList arguments = {"--compressed",   "--file",          "2:7:KVTdecompress.so=" + c.source,
                                     "--block",        "2:pkg\\app.lzma", "--member",
                                     "app.msi=app.msi"};
      // On success the setup must extract app.msi with the package's bytes through the given
      // library.
      expectBuild(d, arguments, c.expected, existed, [&] {
        CPayloadArchive archive;
        const QString x = TestEnv::freshDir("x");
        EXPECT_EQ(openInto(archive, d + "setup", x), PayloadError::Ok);
        EXPECT_EQ(archive.ExtractAll(), PayloadError::Ok);
        EXPECT_EQ(readFile(x + "/pkg/app.msi"), "the package");
        archive.CleanupArchive();
      });
    }
  }
}

// Every type 7 entry is checked, not only the one that the setup loads.
TEST_F(PayloadBuilderTest, EveryDecompressorLibraryOfThePayloadIsChecked) {
  // Built through the class, with two type 7 entries.
  PayloadBuilder builder;
  builder.setStub(m_stub);
  builder.addFile(2, 7, "KVTdecompress.so", decompressorPath());
  // The second library, in group 100 under prereq\, lacks the contract and must be refused
  // although the setup loads only the first.
  builder.addFile(100, 7, "prereq\\KVTdecompress.so", KVT_UNMARKED_DECOMPRESSOR);
  const QString out = m_work + "/second.bin";
  EXPECT_EQ(builder.write(out),
            QString("the decompressor library \"prereq\\KVTdecompress.so\" (%1) was built for an earlier "
                    "setup and does not keep the setup's all-or-nothing rule (it exports no "
                    "KVTExtractContract): it must be rebuilt with this setup")
                .arg(KVT_UNMARKED_DECOMPRESSOR));
  // A refusal through the class creates no output.
  EXPECT_FALSE(QFileInfo::exists(out));
}

// The example that --help gives, run as written: the setup it makes carries
// both files and hands the package to the installer.
TEST_F(PayloadBuilderTest, TheHelpsExampleMakesAWorkingSetup) {
  // The help as printed, read back to find its example.
  const QString text = helpText();
  // Takes the text after the first line that starts with two spaces and "KVTpayload ", that is,
  // the example without the program's name.
  QString example = text.section("\n  KVTpayload ", 1);
  // Removes each backslash, newline and the indent after it, joining the example's continued lines
  // into one.
  example.replace(QRegularExpression("\\\\\\n\\s*"), QString());
  // The first line of what remains, split on spaces, so no argument of the example may hold a
  // space.
  QStringList arguments = example.section('\n', 0, 0).split(' ', Qt::SkipEmptyParts);
  // The example must begin with --out NAME, because arguments[1] is used below as the setup's file
  // name.
  ASSERT_TRUE(arguments.startsWith("--out")) << text.toStdString();

  BootstrapperRun s;
  s.addMsiDll(3, 1, 4000, 0);
  BootstrapperRun::writeFile(s.work + "/app.msi", "the package");
  // MainAppCmdLine=/qb must reappear among the installer's arguments.
  BootstrapperRun::writeFile(s.work + "/setup.ini", "[GeneralOptions]\r\nMainAppCmdLine=/qb\r\n");
  // The example runs in the run's work folder, where app.msi and setup.ini were just written.
  ASSERT_EQ(runBuilder(KVT_PAYLOAD_BUILDER, arguments, s.work).exitCode, 0);
  const QString setup = s.work + "/" + arguments[1];
  // Extracting alone must carry exactly the two files.
  ASSERT_TRUE(s.run(setup, {"/extract:" + s.work + "/carried"}));
  EXPECT_EQ(s.exitCode, 0);
  EXPECT_EQ(tree(s.work + "/carried"), QStringList({"app.msi", "setup.ini"}));
  // Run with no arguments, the setup must hand the package to the installer.
  ASSERT_TRUE(s.run(setup, {}));
  EXPECT_EQ(s.exitCode, 0) << s.standardError.toStdString();
  // The installer's arguments come one per line, starting with /i and the run's temporary folder.
  EXPECT_TRUE(s.installerArguments().startsWith("/i\n" + s.temp)) << s.installerArguments().toStdString();
  // app.msi must be followed directly by /qb, the configured command line.
  EXPECT_TRUE(s.installerArguments().contains("app.msi\n/qb\n")) << s.installerArguments().toStdString();
}

}  // namespace
