#pragma once
#include <stdexcept>
#include <string>

namespace tavrel {

// An error that reaches the user in the program's one error box: its text, then ".".
class TavrelError : public std::runtime_error {
 public:
  explicit TavrelError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace tavrel
