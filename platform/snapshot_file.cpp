/*
 * Turns the user's and the shown desktop snapshots into a line-based text and back, and keeps that
 * text in a file. Saving formats both snapshots, with each field escaped so that blanks can
 * separate fields, and replaces the file; loading splits and unescapes every line, then rebuilds
 * the snapshots in the same order. The parser takes a text whole or not at all, so a change to the
 * format has to be made on both sides.
 */
#include "platform/snapshot_file.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "platform/files.h"

namespace tavrel {

namespace {

const char* const Magic = "tavrel-desktop-snapshot 1";

// A field holds no blank, control byte or backslash: those become \xHH. An empty field is "\-",
// so that every field is at least one character and the blanks between fields stay unambiguous.
std::string Escape(const std::string& value) {
  if (value.empty()) return "\\-";
  std::string out;
  for (unsigned char c : value) {
    // The unsigned type of c matters: bytes from 0x80 up, as in UTF-8 names, compare above 0x20
    // and pass through unescaped. "a b" becomes "a\x20b", and a real "\-" becomes "\x5c-", so it
    // can't be mistaken for the empty field.
    if (c <= 0x20 || c == 0x7f || c == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Takes lower-case digits alone, which is what Escape writes; -1 makes Unescape refuse the field.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> Unescape(const std::string& field) {
  if (field == "\\-") return std::string();
  if (field.empty()) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out += field[i];
      continue;
    }
    // An escape takes four characters, so the last one, at i + 3, must still lie inside the field.
    if (i + 3 >= field.size()) return std::nullopt;
    if (field[i + 1] != 'x') return std::nullopt;
    const int high = HexDigit(field[i + 2]), low = HexDigit(field[i + 3]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 3;
  }
  return out;
}

// Two blanks in a row or one at the line's end give an empty field, which Unescape refuses. Even
// an empty line gives one field, so the caller may read fields[0].
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t blank = line.find(' ', start);
    fields.push_back(line.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  return fields;
}

void FormatOne(std::string& out, const char* name, const DesktopSnapshot& snapshot,
               const std::string* paper) {
  out += name;
  out += ' ' + Escape(snapshot.Backend);
  if (paper) out += ' ' + Escape(*paper);
  out += '\n';
  // An empty value is written as "set key \-" and an absent one as "unset key", which keeps the
  // two apart on reading.
  for (const auto& [key, value] : snapshot.Values)
    out += value ? "set " + Escape(key) + ' ' + Escape(*value) + '\n' : "unset " + Escape(key) + '\n';
}

}  // namespace

std::string FormatSnapshots(const SavedSnapshots& saved) {
  std::string out = std::string(Magic) + '\n';
  if (saved.User) FormatOne(out, "user", *saved.User, &saved.UserPaper);
  if (saved.Shown) FormatOne(out, "shown", *saved.Shown, nullptr);
  out += "end\n";
  return out;
}

std::optional<SavedSnapshots> ParseSnapshots(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != Magic) return std::nullopt;
  SavedSnapshots saved;
  // The snapshot that "set" and "unset" lines add to; null until a "user" or "shown" line, so
  // values ahead of both are refused.
  DesktopSnapshot* open = nullptr;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = Fields(line);
    std::vector<std::string> values;
    for (std::size_t i = 1; i < fields.size(); ++i) {
      const std::optional<std::string> value = Unescape(fields[i]);
      if (!value) return std::nullopt;
      values.push_back(*value);
    }
    const std::string& verb = fields[0];
    if (verb == "end" && values.empty()) {
      // Only a file written to its end counts.
      return in.peek() == std::char_traits<char>::eof() ? std::optional(saved) : std::nullopt;
    } else if (verb == "user" && values.size() == 2 && !saved.User && !saved.Shown) {
      saved.User = DesktopSnapshot{values[0], {}};
      saved.UserPaper = values[1];
      open = &*saved.User;
    } else if (verb == "shown" && values.size() == 1 && !saved.Shown) {
      saved.Shown = DesktopSnapshot{values[0], {}};
      open = &*saved.Shown;
    } else if (verb == "set" && values.size() == 2 && open) {
      open->Values.emplace_back(values[0], values[1]);
    } else if (verb == "unset" && values.size() == 1 && open) {
      open->Values.emplace_back(values[0], std::nullopt);
    } else {
      return std::nullopt;
    }
  }
  // The text ran out before an "end" line, as a cut-off file does.
  return std::nullopt;
}

// A file that can't be read and one that doesn't parse both give an empty result.
SavedSnapshots LoadSnapshots(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return {};
  return ParseSnapshots(text).value_or(SavedSnapshots{});
}

bool SaveSnapshots(const std::string& path, const SavedSnapshots& saved) {
  if (!saved.User && !saved.Shown) {
    // With nothing to keep, success means that no file is left, so one already missing counts too.
    DeleteFileQuiet(path);
    return !FileExists(path);
  }
  // A data file: a link planted at its name is replaced, never written through.
  return ReplaceFileAtomic(path, FormatSnapshots(saved));
}

}  // namespace tavrel
