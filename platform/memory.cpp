#include "platform/memory.h"

#include <malloc.h>

namespace tavrel {

void ReturnFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace tavrel
