#include "DecompressorLibrary.h"

#include <dlfcn.h>

#include <QFile>
#include <QFileInfo>
#include <cstdint>
#include <memory>

#include "ExtractFilesArgs.h"

namespace {

struct LibraryCloser {
  void operator()(void* library) const { ::dlclose(library); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

QString contractFault(const uint32_t* revision) {
  const QString earlier = QStringLiteral(
      "was built for an earlier setup and does not keep the setup's all-or-nothing rule (%1): it must be "
      "rebuilt with this setup");
  if (!revision) return earlier.arg(QString("it exports no %1").arg(kExtractContractSymbol));
  if (*revision == kExtractContractRevision) return {};
  const QString revisions = QString("its %1 is %2, this setup needs %3")
                                .arg(kExtractContractSymbol)
                                .arg(*revision)
                                .arg(kExtractContractRevision);
  // A later library may call on what this setup does not offer.
  if (*revision > kExtractContractRevision)
    return QString("was built for a later setup (%1): it must be built with this setup").arg(revisions);
  return earlier.arg(revisions);
}

}  // namespace

namespace DecompressorLibrary {

// The loader itself judges, as the setup will load it: the same flags, so a
// library of another machine or with a missing dependency is refused here with
// the loader's own words, which reading the ELF symbols alone would let through.
QString fault(const QString& path) {
  // A path without "/" would be looked for in the system's library folders.
  const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
  const Library library(::dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL));
  if (!library)
    return "cannot be loaded as a shared library of this machine: " + QString::fromLocal8Bit(::dlerror());
  if (!::dlsym(library.get(), "ExtractFiles")) return QStringLiteral("does not export ExtractFiles");
  return contractFault(static_cast<const uint32_t*>(::dlsym(library.get(), kExtractContractSymbol)));
}

}  // namespace DecompressorLibrary
