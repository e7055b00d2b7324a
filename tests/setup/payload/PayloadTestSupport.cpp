/*
 * Gives each payload test its own sandbox: SetUp sends TMPDIR to a temp folder there, makes a
 * fresh work folder and writes a 6000-byte image into it, which build and hostileBuilder use when
 * no other image is given. build runs the builder program with `--stub` and `--out` ahead of the
 * caller's arguments. openInto and prepare run the archive's steps in order and stop at the first
 * result that is not PayloadError::Ok. The other helpers write files under the work folder, make
 * folders under the sandbox, make seeded bytes, patch a little-endian 32-bit value in place and
 * list a folder's tree.
 */
#include "PayloadTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>
#include <cstdlib>

#include "TestEnv.h"

void PayloadTest::SetUp() {
  const QString temp = TestEnv::sandbox() + "/temp";
  QDir().mkpath(temp);
  ::setenv("TMPDIR", QFile::encodeName(temp).constData(), 1);
  m_work = TestEnv::freshDir("work");
  QByteArray image(6000, '\x90');
  // The literal is split because "\x7fELF" would read E and F as more hex digits of the escape;
  // replace keeps the size at 6000.
  image.replace(100, 7,
                "\x7f"
                "ELF\2\1\1");
  m_stub = source("stub", image);
}

bool PayloadTest::build(const QString& out, const QStringList& arguments, const QString& stub) const {
  QProcess builder;
  builder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const QString image = stub.isEmpty() ? m_stub : stub;
  builder.start(QStringLiteral(KVT_PAYLOAD_BUILDER), QStringList{"--stub", image, "--out", out} + arguments);
  // False on a timeout after 60 s, a crash or a nonzero exit code.
  return builder.waitForFinished(60000) && builder.exitStatus() == QProcess::NormalExit &&
         builder.exitCode() == 0;
}

PayloadBuilder PayloadTest::hostileBuilder() const {
  PayloadBuilder builder;
  builder.setStub(m_stub);
  builder.allowRefusedNames();
  return builder;
}

QString PayloadTest::decompressorPath() { return QStringLiteral(KVT_DECOMPRESSOR); }

int PayloadTest::openInto(CPayloadArchive& archive, const QString& payload, const QString& folder) {
  archive.SetArchivePath(payload);
  archive.SetExtractionFolder(folder);
  const int opened = archive.OpenArchive();
  return opened != PayloadError::Ok ? opened : archive.ReadFileTable();
}

int PayloadTest::prepare(CPayloadArchive& archive, const QString& payload, const QString& folder) {
  const int result = openInto(archive, payload, folder);
  return result != PayloadError::Ok ? result : archive.ExtractGroup();
}

QString PayloadTest::source(const QString& name, const QByteArray& bytes) const {
  const QString path = m_work + "/" + name;
  // Parents are made so names with folders in them, such as "dir/a.bin", can be written.
  QDir().mkpath(QFileInfo(path).path());
  writeFile(path, bytes);
  return path;
}

QString PayloadTest::folder(const QString& name) const {
  // The trailing slash lets callers append a file name directly, as in folder("x") + "mine.txt".
  const QString path = TestEnv::sandbox() + "/" + name + "/";
  QDir().mkpath(path);
  return path;
}

QByteArray PayloadTest::bytesOf(qint64 size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  // Seed 0 at i = 1 gives 131, seed 1 gives 138; i / 251 adds one more every 251 bytes.
  for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 131 + seed * 7 + i / 251) & 0xFF);
  return bytes;
}

QByteArray PayloadTest::readFile(const QString& path) { return TestEnv::readFile(path); }

void PayloadTest::writeFile(const QString& path, const QByteArray& bytes) { TestEnv::writeFile(path, bytes); }

void PayloadTest::patchU32(const QString& path, qint64 offset, quint32 value) {
  QByteArray bytes = readFile(path);
  // A failed ASSERT here returns only from patchU32, leaving the file as it was.
  ASSERT_LE(offset + 4, bytes.size());
  qToLittleEndian(value, bytes.data() + offset);
  writeFile(path, bytes);
}

QStringList PayloadTest::tree(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    // Directories are left out unless they are links, so an empty folder does not show up.
    if (!it.fileInfo().isDir() || it.fileInfo().isSymLink())
      found << QDir(folder).relativeFilePath(it.filePath());
  }
  found.sort();
  return found;
}
