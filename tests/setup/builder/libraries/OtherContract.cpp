// The contract marker of a decompressor library of another setup: this setup's
// revision moved by KVT_CONTRACT_STEP.

#include "ExtractFilesArgs.h"

extern "C" __attribute__((visibility("default"))) const uint32_t KVTExtractContract =
    kExtractContractRevision + KVT_CONTRACT_STEP;
