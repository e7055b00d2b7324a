/*
 * Computes the MD5 of a file without its last bytes, using OpenSSL's EVP interface and reading in
 * fixed blocks with a stop check before each one. It then compares the digest's lowercase hex form
 * with an expected digest.
 */
#include "VerifyFileMd5.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <memory>
#include <vector>

#include "TestPause.h"
#include "UniqueFd.h"

namespace {

constexpr qint64 kBlockSize = 49152;
constexpr int kDigestHexLength = 32;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

QByteArray digestOf(int fd, qint64 length, const std::atomic<bool>* stop) {
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) return {};
  std::vector<char> block(kBlockSize);
  for (qint64 done = 0; done < length;) {
    TestPause::at("digest");
    if (stop && *stop) return {};
    // A read that ends early or fails gives an empty result, never a digest of part of the data.
    const ssize_t got = ::read(fd, block.data(), size_t(std::min(kBlockSize, length - done)));
    if (got <= 0) return {};
    EVP_DigestUpdate(context.get(), block.data(), size_t(got));
    done += got;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1) return {};
  return QByteArray(reinterpret_cast<const char*>(digest), digestLength).toHex();
}

char lowerHexLetter(char c) { return c >= 'A' && c <= 'F' ? char(c - 'A' + 'a') : c; }

}  // namespace

QByteArray FileMd5Hex(const QString& path, qint64 skip, const std::atomic<bool>* stop) {
  const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0) return {};
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // A skip larger than the file clamps the length to 0, and the loop then never runs, giving the
  // MD5 of empty input.
  return digestOf(file.get(), std::max<qint64>(0, st.st_size - skip), stop);
}

bool VerifyFileMd5(const QString& path, const QByteArray& expected, qint64 skip,
                   const std::atomic<bool>* stop) {
  const QByteArray actual = FileMd5Hex(path, skip, stop);
  // Only the first 32 characters of expected count, and trailing bytes are ignored. actual is
  // already lowercase from toHex, so only expected needs lowering.
  if (actual.size() != kDigestHexLength || expected.size() < kDigestHexLength) return false;
  for (int i = 0; i < kDigestHexLength; ++i)
    if (actual[i] != lowerHexLetter(expected[i])) return false;
  return true;
}
