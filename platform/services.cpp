#include "platform/services.h"

#include <cstdlib>
#include <utility>

namespace tavrel {

namespace {
Services* current = nullptr;
}

Services& Os() {
  if (!current) std::abort();  // the program entry or the test installs the services first
  return *current;
}

Services* InstallServices(Services* services) { return std::exchange(current, services); }

}  // namespace tavrel
