#include "platform/services.h"

#include <cstdlib>

namespace tavrel {

namespace {
Services* current = nullptr;
}

Services& Os() {
  if (!current) std::abort();  // the program entry or the test installs the services first
  return *current;
}

void InstallServices(Services* services) { current = services; }

}  // namespace tavrel
