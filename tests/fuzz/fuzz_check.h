// What the fuzz targets share: a check that names the broken property and
// aborts (libFuzzer then keeps the input as a crash; the replay test fails),
// and the signature every target defines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                       \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      abort();                                                                      \
    }                                                                               \
  } while (0)

// One run of a target over `size` bytes; always 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
