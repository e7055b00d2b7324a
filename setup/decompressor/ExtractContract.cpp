// The contract this library keeps, which the payload builder reads before it carries the library.

#include "ExtractFilesArgs.h"

extern "C" __attribute__((visibility("default"))) const uint32_t KVTExtractContract =
    kExtractContractRevision;
