#include "platform/text_block_memory.h"

#include <cerrno>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void* allocTextBlock(size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kHugePage = 2u << 20;
  // Below a few huge pages the fault count is small anyway.
  if (size >= 4 * kHugePage) {
    void* block = nullptr;
    if (posix_memalign(&block, kHugePage, size) != 0) {
      errno = ENOMEM;
      return nullptr;
    }
    // Advice only: without transparent huge pages the block is simply paged as usual.
    madvise(block, size & ~(kHugePage - 1), MADV_HUGEPAGE);
    return block;
  }
#endif
  void* block = malloc(size ? size : 1);
  if (!block) errno = ENOMEM;
  return block;
}
