// Where a picture's pixels come from: huge pages asked for them must not stay with the heap.
// Its own program, for the allocator's settings hold for the whole process.
#include "platform/memory.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace tavrel {
namespace {

// The mappings of this process that carry the huge-page advice.
int MappingsAdvisedHuge() {
  std::ifstream smaps("/proc/self/smaps");
  int count = 0;
  for (std::string line; std::getline(smaps, line);) {
    if (line.rfind("VmFlags:", 0) == 0 && (line + " ").find(" hg ") != std::string::npos) ++count;
  }
  return count;
}

TEST(MemoryTest, APicturesHugePagesGoWithIt) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer has an allocator of its own";
#endif
  KeepLargeBlocksOffTheHeap();
  // A large block freed, as after a big picture: left to itself, glibc would serve the next
  // blocks of up to this size from its heap.
  void* big = std::malloc(size_t(24) << 20);
  ASSERT_NE(big, nullptr);
  static_cast<volatile char*>(big)[0] = 1;
  std::free(big);
  const int before = MappingsAdvisedHuge();
  for (int round = 0; round < 3; ++round) {
    QImage picture = NewImage(QSize(2048, 1024), QImage::Format_RGB32);  // 8 MB
    ASSERT_FALSE(picture.isNull());
    picture.fill(Qt::red);
  }
  EXPECT_EQ(MappingsAdvisedHuge(), before);
}

}  // namespace
}  // namespace tavrel
