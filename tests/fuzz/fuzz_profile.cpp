// The profile-file reader and writer: the input is a section name, a key name and a value, one a
// line, then the file's bytes. The file is read, the key written and read back:
//  - a refused write leaves the file's bytes as they were;
//  - after a write the key reads back as the value (cut to 1023 characters), every other key of
//    the file reads as before, and writing the same value again changes no byte.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile.h"
#include "tests/fuzz/fuzz_support.h"

using namespace tavrel;
using namespace tavrel::fuzz;

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// Every header and key name the file's lines could hold, as (section, key) pairs to probe. An
// over-approximation is fine: a pair that names nothing reads as missing before and after.
std::vector<std::pair<std::string, std::string>> NamesIn(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> names;
  std::string section;
  for (std::string_view line : SplitLines(text)) {
    const std::size_t open = line.find('['), close = line.rfind(']');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open)
      section = std::string(line.substr(open + 1, close - open - 1));
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos && !section.empty())
      names.emplace_back(section, std::string(line.substr(0, eq)));
    if (names.size() >= 64) break;
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string names[3] = {"Prefs", "Folder", "/home/user/Pictures"};
  for (std::string& name : names) {
    const std::size_t nl = input.find('\n');
    if (nl == std::string_view::npos) break;
    name = std::string(input.substr(0, nl));
    input.remove_prefix(nl + 1);
  }
  const auto& [section, key, value] = names;
  const std::string file = ScratchFile("Tavrel.ini");
  WriteBytes(file, input);

  const auto others = NamesIn(input);
  std::vector<std::optional<std::string>> before;
  for (const auto& [s, k] : others) before.push_back(ReadProfileValue(file, s, k));
  (void)GetPrivateProfileString(file, section, key, "default");

  if (!WritePrivateProfileString(file, section, key, value)) {
    if (ReadBytes(file) != input) Broken("a refused write changed the file");
    return 0;
  }
  const std::optional<std::string> back = ReadProfileValue(file, section, key);
  if (!back || *back != value.substr(0, MaxProfileValueLength)) Broken("a written key does not read back");
  for (std::size_t i = 0; i < others.size(); ++i) {
    const auto& [s, k] = others[i];
    if (Trimmed(s) == Trimmed(section) && Trimmed(k) == Trimmed(key)) continue;
    if (ReadProfileValue(file, s, k) != before[i]) Broken("a write changed another key");
  }
  const std::string written = ReadBytes(file);
  if (!WritePrivateProfileString(file, section, key, value) || ReadBytes(file) != written)
    Broken("writing the same value again changed the file");
  return 0;
}
