#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"

namespace tavrel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool HasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Reads the file when it is a regular file within the size cap. The open does not block on a
// FIFO, and a file that grows past the cap while it is read counts as unreadable.
ProfileFileState LoadFile(const std::string& file, std::string* bytes, struct stat* opened = nullptr) {
  if (bytes) bytes->clear();
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? ProfileFileState::Missing
                                                           : ProfileFileState::Unreadable;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<unsigned long long>(st.st_size) > MaxProfileFileSize) {
    close(fd);
    return ProfileFileState::Unreadable;
  }
  if (opened) *opened = st;
  if (!bytes) {
    close(fd);
    return ProfileFileState::Readable;
  }
  std::string& out = *bytes;
  out.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      if (out.size() > MaxProfileFileSize) break;
      out.resize(std::min(out.size() * 2, MaxProfileFileSize + 1));
    }
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      out.clear();
      return ProfileFileState::Unreadable;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  if (got > MaxProfileFileSize) {
    out.clear();
    return ProfileFileState::Unreadable;
  }
  out.resize(got);
  return ProfileFileState::Readable;
}

enum class LineKind { Other, Header, Key };

struct Line {
  std::size_t Begin;    // offset of the line's first byte
  std::size_t End;      // offset just past its text, before the line break
  std::size_t Next;     // offset of the next line
  LineKind Kind;
  std::string_view Name;   // section or key name, trimmed
  std::string_view Value;  // key value, trimmed
};

Line ParseLine(std::string_view text, std::size_t begin) {
  Line line{begin, text.size(), text.size(), LineKind::Other, {}, {}};
  std::size_t nl = text.find('\n', begin);
  if (nl != std::string_view::npos) {
    line.End = nl;
    line.Next = nl + 1;
  }
  std::string_view body = text.substr(begin, line.End - begin);
  std::size_t first = 0;
  while (first < body.size() && IsBlank(body[first])) ++first;
  if (first == body.size()) return line;
  if (body[first] == ';') return line;
  if (body[first] == '[') {
    std::size_t close = body.rfind(']');
    if (close != std::string_view::npos && close > first) {
      line.Kind = LineKind::Header;
      line.Name = Trim(body.substr(first + 1, close - first - 1));
    }
    return line;
  }
  std::size_t eq = body.find('=', first);
  if (eq == std::string_view::npos) return line;
  std::string_view name = Trim(body.substr(first, eq - first));
  if (name.empty()) return line;
  line.Kind = LineKind::Key;
  line.Name = name;
  line.Value = Trim(body.substr(eq + 1));
  return line;
}

std::string ValueAsRead(std::string_view raw) {
  if (raw.size() >= 2 && (raw.front() == '"' || raw.front() == '\'') && raw.back() == raw.front())
    raw = raw.substr(1, raw.size() - 2);
  std::size_t nul = raw.find('\0');
  if (nul != std::string_view::npos) raw = raw.substr(0, nul);
  if (raw.size() > MaxProfileValueLength) raw = raw.substr(0, MaxProfileValueLength);
  return std::string(raw);
}

// The text that makes the reader return exactly this value.
std::string ValueAsWritten(const std::string& value) {
  bool changedByReader =
      !value.empty() &&
      (IsBlank(value.front()) || IsBlank(value.back()) ||
       (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()));
  return changedByReader ? "\"" + value + "\"" : value;
}

// A UTF-8 byte order mark left by an editor would otherwise hide the first section header.
std::size_t ContentStart(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
}

}  // namespace

ProfileFileState ProbeProfileFile(const std::string& file) { return LoadFile(file, nullptr); }

bool ProfileCanHold(const std::string& value) {
  return !HasLineBreakOrNul(value) && value.size() <= MaxProfileValueLength;
}

namespace {

std::optional<std::string> ReadIn(std::string_view text, const std::string& section,
                                  const std::string& key) {
  std::string_view wantSection = Trim(section), wantKey = Trim(key);
  if (wantSection.empty() || wantKey.empty()) return std::nullopt;
  bool inSection = false, seenSection = false;
  for (std::size_t pos = ContentStart(text); pos < text.size();) {
    Line line = ParseLine(text, pos);
    pos = line.Next;
    if (line.Kind == LineKind::Header) {
      if (seenSection) return std::nullopt;  // only the first matching section counts
      inSection = SameName(line.Name, wantSection);
      seenSection = inSection;
    } else if (inSection && line.Kind == LineKind::Key && SameName(line.Name, wantKey)) {
      // A carriage return inside the value (one at its end belongs to a CR LF line end) could
      // never be written back: taken, it would make every later save of the key fail. It reads
      // as a missing key, as a line break does, and the next write replaces the line whole.
      std::string value = ValueAsRead(line.Value);
      if (value.find('\r') != std::string::npos) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

// The text with the key set, or nullopt when the text given cannot be stored.
std::optional<std::string> WriteIn(std::string_view text, const std::string& section,
                                   const std::string& key, const std::string& value) {
  std::string_view sectionName = Trim(section), keyName = Trim(key);
  if (sectionName.empty() || keyName.empty()) return std::nullopt;
  if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value))
    return std::nullopt;
  if (keyName.find('=') != std::string_view::npos || keyName.front() == ';' ||
      keyName.front() == '[')
    return std::nullopt;

  // New lines follow the file's own line ends.
  std::size_t firstBreak = text.find('\n');
  std::string eol = (firstBreak != std::string_view::npos && firstBreak > 0 &&
                     text[firstBreak - 1] == '\r')
                        ? "\r\n"
                        : "\n";
  std::string written = ValueAsWritten(value);

  // Find the first matching section, its matching key or its last key line.
  bool inSection = false, found = false;
  std::optional<Line> keyLine, lastKey, header;
  for (std::size_t pos = ContentStart(text); pos < text.size();) {
    Line line = ParseLine(text, pos);
    pos = line.Next;
    if (line.Kind == LineKind::Header) {
      if (found) break;
      inSection = SameName(line.Name, sectionName);
      if (inSection) {
        found = true;
        header = line;
      }
    } else if (inSection && line.Kind == LineKind::Key) {
      if (SameName(line.Name, keyName)) {
        keyLine = line;
        break;
      }
      lastKey = line;
    }
  }

  std::string out;
  out.reserve(text.size() + section.size() + key.size() + written.size() + 8);
  if (keyLine) {
    // The key keeps its name as the file spells it and its line break.
    out.append(text.substr(0, keyLine->Begin));
    out.append(keyLine->Name);
    out += '=';
    out += written;
    if (keyLine->End > keyLine->Begin && text[keyLine->End - 1] == '\r') out += '\r';
    out.append(text.substr(keyLine->End));
  } else if (header) {
    const Line& after = lastKey ? *lastKey : *header;
    out.append(text.substr(0, after.End));
    if (after.Next == after.End) {
      out += eol;  // the last line of the file had no line break
    } else {
      out.append(text.substr(after.End, after.Next - after.End));
    }
    out.append(keyName);
    out += '=';
    out += written;
    out += eol;
    out.append(text.substr(after.Next));
  } else {
    out.append(text);
    if (!out.empty() && out.back() != '\n') out += eol;
    out += '[';
    out.append(sectionName);
    out += ']';
    out += eol;
    out.append(keyName);
    out += '=';
    out += written;
    out += eol;
  }
  return out;
}

}  // namespace

ProfileFile::ProfileFile(std::string path, ProfileLinks links)
    : path_(std::move(path)), links_(links) {}

ProfileFileState ProfileFile::Load() {
  changes_.clear();
  struct stat st {};
  state_ = LoadFile(path_, &text_, &st);
  saved_ = text_;
  stamp_.reset();
  if (state_ == ProfileFileState::Readable) stamp_ = StampOf(st);
  return state_;
}

std::optional<std::string> ProfileFile::Read(const std::string& section,
                                             const std::string& key) const {
  if (state_ == ProfileFileState::Unreadable) return std::nullopt;
  return ReadIn(text_, section, key);
}

std::string ProfileFile::Get(const std::string& section, const std::string& key,
                             const std::string& deflt) const {
  std::optional<std::string> value = Read(section, key);
  return value ? *value : deflt;
}

bool ProfileFile::Set(const std::string& section, const std::string& key,
                      const std::string& value) {
  if (state_ == ProfileFileState::Unreadable || text_.size() > MaxProfileFileSize) return false;
  std::optional<std::string> out = WriteIn(text_, section, key, value);
  if (!out) return false;
  text_ = std::move(*out);
  changes_.push_back(Change{section, key, value});
  return true;
}

bool ProfileFile::Replace(const std::string& bytes) const {
  return links_ == ProfileLinks::Follow ? WriteFileAtomic(path_, bytes)
                                        : ReplaceFileAtomic(path_, bytes);
}

ProfileFile::Stamp ProfileFile::StampOf(const struct stat& st) {
  return Stamp{static_cast<unsigned long long>(st.st_dev),
               static_cast<unsigned long long>(st.st_ino),
               static_cast<unsigned long long>(st.st_size),
               st.st_mtim.tv_sec,
               st.st_mtim.tv_nsec,
               st.st_ctim.tv_sec,
               st.st_ctim.tv_nsec};
}

std::optional<ProfileFile::Stamp> ProfileFile::StampNow() const {
  // The file itself, as Load opens it: through a link to its target.
  struct stat st {};
  if (stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return StampOf(st);
}

std::size_t ProfileFile::Save() {
  if (state_ == ProfileFileState::Unreadable || changes_.empty()) return 0;
  std::vector<Change> changes = std::move(changes_);
  changes_.clear();
  std::size_t kept = changes.size();
  if (!Replace(text_)) {
    // How far writing the keys one by one gets: the first key that cannot be written stops the
    // save there, with the keys before it written.
    std::string text = saved_;
    kept = 0;
    for (const Change& change : changes) {
      std::optional<std::string> out = WriteIn(text, change.Section, change.Key, change.Value);
      if (!out || !Replace(*out)) break;
      text = std::move(*out);
      ++kept;
    }
    text_ = std::move(text);
    if (kept == 0) return 0;
  }
  saved_ = text_;
  state_ = ProfileFileState::Readable;
  stamp_ = StampNow();
  return kept;
}

bool ProfileFile::Unchanged() const { return stamp_ && StampNow() == stamp_; }

std::optional<std::string> ReadProfileValue(const std::string& file, const std::string& section,
                                            const std::string& key) {
  if (Trim(section).empty() || Trim(key).empty()) return std::nullopt;
  ProfileFile profile(file);
  profile.Load();
  return profile.Read(section, key);
}

std::string GetPrivateProfileString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& deflt) {
  std::optional<std::string> value = ReadProfileValue(file, section, key);
  return value ? *value : deflt;
}

bool WritePrivateProfileString(const std::string& file, const std::string& section,
                               const std::string& key, const std::string& value,
                               ProfileLinks links) {
  // Refused text is refused before the file is read.
  if (!WriteIn("", section, key, value)) return false;
  ProfileFile profile(file, links);
  profile.Load();
  return profile.Set(section, key, value) && profile.Save() == 1;
}

}  // namespace tavrel
