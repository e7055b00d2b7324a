#pragma once

// A decompressor library of the tests that tells each time it is loaded: it appends
// kLoadRecordLine to the file that the variable kLoadRecordVariable names. The line lies in the
// library's data, where a test finds it in a setup that carries the library.

constexpr char kLoadRecordVariable[] = "KVT_TEST_LOAD_RECORD";
constexpr char kLoadRecordLine[] = "the recording decompressor was loaded\n";
