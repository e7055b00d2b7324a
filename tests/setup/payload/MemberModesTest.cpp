/*
 * Checks that members packed into a compressed block come out of the decompressor with their
 * source's permission bits and nanosecond modification time, narrowed by the umask and stripped of
 * set-id and sticky bits. sourceWith makes a source with an exact mode and time and checks that
 * both took. unpackUnder runs the decompressor under a chosen umask. modeAndTime turns expected
 * and actual values into one string so they can be compared. SetUp pins the umask at 022 and
 * TearDown puts back the one it found, so no test depends on a mask inherited from the shell. A
 * block written directly with libarchive and a full setup run cover older blocks and runnable
 * scripts.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <memory>

#include "BootstrapperRun.h"
#include "DecompressorTestSupport.h"

namespace {

// A time with nanoseconds, as a source's modification time is set and read.
struct Time {
  // 64-bit, so times past 2147483647 such as 2147483648 fit without wrapping.
  qint64 seconds;
  // Kept in 0..999999999, the range a timespec's tv_nsec takes.
  long nanoseconds;
};

class MemberModesTest : public DecompressorTest {
 protected:
  void SetUp() override {
    DecompressorTest::SetUp();
    // umask returns the mask it replaces; that value is kept so TearDown can restore it.
    m_umask = ::umask(022);
  }
  void TearDown() override { ::umask(m_umask); }

  // A source holding `bytes` with exactly `mode` and the modification time `time`.
  QString sourceWith(const QString& name, const QByteArray& bytes, mode_t mode, Time time) {
    const QString path = source(name, bytes);
    const QByteArray native = QFile::encodeName(path);
    // The first timespec is the access time, left untouched by UTIME_OMIT; the second sets the
    // modification time down to the nanosecond.
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(time.seconds), time.nanoseconds}};
    // chmod is not filtered by the umask, so set-id and sticky bits such as 04755 reach the source
    // as given.
    EXPECT_EQ(::chmod(native.constData(), mode), 0);
    EXPECT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
    // Checking at once means a file system that cannot hold the mode or the nanoseconds fails
    // here, not later in the comparison of extracted members.
    EXPECT_EQ(modeAndTime(path), modeAndTime(mode, time)) << "the source could not be given its mode";
    return path;
  }

  // "0755 1234567890.000000001": what a test compares.
  static QString modeAndTime(mode_t mode, Time time) {
    // The mode is printed in octal padded to four digits, and the nanoseconds are padded to nine,
    // so 5 ns reads .000000005 and cannot be mistaken for .5.
    return QString("%1 %2.%3")
        .arg(mode, 4, 8, QChar('0'))
        .arg(time.seconds)
        .arg(time.nanoseconds, 9, 10, QChar('0'));
  }
  static QString modeAndTime(const QString& path) {
    struct stat st {};
    // lstat describes a link itself rather than its target; a missing path yields "missing", which
    // never equals an expected string, so the failure shows a readable value.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("missing");
    // The 07777 mask drops the file-type bits but keeps the set-id and sticky bits, so the
    // dropped-bits test would see any that survived.
    return modeAndTime(st.st_mode & 07777, {st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
  }

  // The block of `payload` unpacked by the decompressor into a new folder under `mask`.
  QString unpackUnder(const QString& payload, mode_t mask, const QString& name) {
    const QString x = folder(name);
    // The mask is changed only around the decompressor's run and restored at once, so it governs
    // just the files the run creates.
    const mode_t before = ::umask(mask);
    EXPECT_EQ(runDecompressor(payload, QFile::encodeName(x)), 0);
    ::umask(before);
    return x;
  }

 private:
  mode_t m_umask = 0;
};

// Each member comes out with the mode and time of its source, less what the umask takes away.
TEST_F(MemberModesTest, MembersKeepTheModeAndTimeOfTheirSource) {
  // under022 and under077 are the source mode with the mask's bits cleared: 0755 gives 0755 and
  // 0700, 0666 gives 0644 and 0600, and 0400 keeps 0400 under both.
  const struct {
    const char* member;
    mode_t mode;
    Time time;
    mode_t under022;
    mode_t under077;
  } cases[] = {
      {"run.sh", 0755, {1234567890, 123456789}, 0755, 0700},
      {"private.key", 0600, {1000000000, 1}, 0600, 0600},
      {"readme.txt", 0644, {1700000000, 999999999}, 0644, 0600},
      {"shared.dat", 0666, {1700000000, 0}, 0644, 0600},
      {"all.sh", 0777, {0, 0}, 0755, 0700},
      {"read-only", 0400, {1, 500000000}, 0400, 0400},
      // The last second that a plain tar header holds, and the first that needs a pax record.
      {"sub/last", 0640, {2147483647, 0}, 0640, 0600},
      {"sub/past", 0640, {2147483648, 0}, 0640, 0600},
  };
  QStringList members;
  int n = 0;
  // Sources are named s0, s1, … so that a member name with a slash, like sub/last, never becomes a
  // source path; each source holds its member's name as its contents.
  for (const auto& c : cases)
    members << "--member"
            << QString(c.member) + "=" + sourceWith("s" + QString::number(n++), c.member, c.mode, c.time);
  const QString payload = compressedPayload(members);
  // The same payload is unpacked twice, so the mask is the only thing that differs between the two
  // folders.
  const QString under022 = unpackUnder(payload, 022, "x022");
  const QString under077 = unpackUnder(payload, 077, "x077");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(modeAndTime(under022 + c.member), modeAndTime(c.under022, c.time));
    EXPECT_EQ(modeAndTime(under077 + c.member), modeAndTime(c.under077, c.time));
    EXPECT_EQ(readFile(under022 + c.member), c.member);
  }
}

// Set-id and sticky bits are never written, whatever the source held.
TEST_F(MemberModesTest, SetIdAndStickyBitsAreDropped) {
  // "all" shows the order of effects: 07777 loses its set-id and sticky bits, then umask 022
  // clears group and other write, giving 0755.
  const struct {
    const char* member;
    mode_t mode;
    mode_t extracted;
  } cases[] = {
      {"set-uid", 04755, 0755},
      {"set-gid", 02750, 0750},
      {"sticky", 01644, 0644},
      {"all", 07777, 0755},
  };
  const Time time{1234567890, 5};
  QStringList members;
  for (const auto& c : cases)
    members << "--member" << QString(c.member) + "=" + sourceWith(c.member, c.member, c.mode, time);
  const QString x = unpackUnder(compressedPayload(members), 022, "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(modeAndTime(x + c.member), modeAndTime(c.extracted, time));
  }
}

// A block that an earlier builder wrote, every member 0644 at time 0, comes out as it always has.
TEST_F(MemberModesTest, ABlockOfAnEarlierBuilderExtractsAsBefore) {
  // An xz-filtered, restricted pax tar written straight through libarchive, each entry 0644 at
  // time 0, holding its own name as contents.
  const QString tar = m_work + "/old.tar.xz";
  // The deleter frees the writer even when an ASSERT below returns early.
  std::unique_ptr<archive, decltype(&archive_write_free)> out(archive_write_new(), &archive_write_free);
  ASSERT_EQ(archive_write_add_filter_xz(out.get()), ARCHIVE_OK);
  ASSERT_EQ(archive_write_set_format_pax_restricted(out.get()), ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(out.get(), QFile::encodeName(tar).constData()), ARCHIVE_OK);
  const QByteArrayList names = {"app.msi", "run.sh"};
  for (const QByteArray& name : names) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        &archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.constData());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_mtime(entry.get(), 0, 0);
    archive_entry_set_size(entry.get(), name.size());
    ASSERT_EQ(archive_write_header(out.get(), entry.get()), ARCHIVE_OK);
    // archive_write_data returns the count of bytes it took, so anything short of the name's
    // length fails here.
    ASSERT_EQ(archive_write_data(out.get(), name.constData(), size_t(name.size())), name.size());
  }
  // Closing flushes the xz stream, so the file is whole before build reads it.
  ASSERT_EQ(archive_write_close(out.get()), ARCHIVE_OK);
  const QString payload = m_work + "/old.bin";
  // The tar goes in as a plain file entry named pkg\app.lzma rather than through --block, the way
  // the test's title says an earlier builder's block reached the setup.
  ASSERT_TRUE(build(payload, {"--file", "2:7:KVTdecompress.so=" + decompressorPath(), "--file",
                              "2:6:pkg\\app.lzma=" + tar}));
  const QString x = unpackUnder(payload, 022, "x");
  // Only the two members appear, with the modes and times they were written with.
  EXPECT_EQ(tree(x), QStringList({"app.msi", "run.sh"}));
  for (const QByteArray& name : names) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(modeAndTime(x + name), modeAndTime(0644, {0, 0}));
    EXPECT_EQ(readFile(x + name), name);
  }
}

// The script that an installer carries in the block runs where the setup program unpacked it.
TEST_F(MemberModesTest, AScriptUnpackedByTheSetupRuns) {
  BootstrapperRun s;
  const QString script = sourceWith("run.sh", "#!/bin/sh\necho ran\n", 0755, {1234567890, 42});
  const QString setup = s.work + "/setup";
  ASSERT_TRUE(s.build(setup, {"--compressed", "--file", "2:7:KVTdecompress.so=" + decompressorPath(),
                              "--block", "2:pkg\\app.lzma", "--member", "app.msi=" + source("app", "app"),
                              "--member", "run.sh=" + script}));
  // The setup program unpacks the block itself through "/extract:"; its standard error is shown if
  // the exit code is not 0.
  ASSERT_TRUE(s.run(setup, {"/extract:" + s.work + "/carried"}));
  ASSERT_EQ(s.exitCode, 0) << s.standardError.toStdString();
  // The member lands under pkg/ because the block was named pkg\app.lzma.
  const QString unpacked = s.work + "/carried/pkg/run.sh";
  EXPECT_EQ(modeAndTime(unpacked), modeAndTime(0755, {1234567890, 42}));
  QProcess run;
  // The script is started directly, which works only if its execute bit and its first line came
  // through intact; it gets up to 60 seconds to finish.
  run.start(unpacked, {});
  ASSERT_TRUE(run.waitForFinished(60000));
  EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(run.readAllStandardOutput(), "ran\n");
}

}  // namespace
