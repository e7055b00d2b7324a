#pragma once

#include <QString>

// Whether a file is a decompressor library that the setup can carry: one that
// loads here, exports ExtractFiles and keeps the setup's contract.
namespace DecompressorLibrary {

// What keeps the library at `path` from being carried, as the end of a sentence
// that names it ("does not export ExtractFiles"); empty when nothing does.
QString fault(const QString& path);

}  // namespace DecompressorLibrary
