// Builds into a whole decompressor library, which the payload builder accepts as the real one.

#include "LoadRecord.h"

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void recordLoad() {
  const char* record = std::getenv(kLoadRecordVariable);
  std::FILE* file = record ? std::fopen(record, "ae") : nullptr;
  if (!file) return;
  std::fputs(kLoadRecordLine, file);
  std::fclose(file);
}

}  // namespace
