#pragma once
// Initialisation files of the key=value kind, read and written the way the Windows profile
// functions do it:
//
//   [Section]          a section header; text after the last "]" is ignored
//   Key = Value        blanks around names and values are trimmed
//   ; comment          a line whose first non-blank character is ";"
//
// Section and key names match without regard to ASCII letter case; the first matching section
// and, in it, the first matching key count. A value in matching single or double quotes loses
// them. Lines end in LF or CR LF. Lines before the first header, lines without "=" and lines
// that are neither keys nor headers are kept as they are but never match.
//
// A file that cannot be read (no permission, not a regular file, larger than
// MaxProfileFileSize) reads as if it held no keys, and is never written over: a write to it
// fails and leaves it whole.
#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {

// Bigger files are treated as unreadable: no settings file grows that large by itself.
constexpr std::size_t MaxProfileFileSize = std::size_t{16} << 20;
// A value is read into a buffer of 1024 bytes: at most 1023 characters of it are returned.
constexpr std::size_t MaxProfileValueLength = 1023;

enum class ProfileFileState { Missing, Readable, Unreadable };
// Missing: nothing at the path (a write creates it). Unreadable: something is there that the
// functions below will neither read nor replace.
ProfileFileState ProbeProfileFile(const std::string& file);

// The value of the key, nullopt when the file, the section or the key is missing. The value is
// cut at a NUL byte and at MaxProfileValueLength characters. A value that holds a carriage
// return is not taken (nullopt): it could not be written back.
std::optional<std::string> ReadProfileValue(const std::string& file, const std::string& section,
                                            const std::string& key);

// The value of the key, or deflt (unchanged) when the key is missing. A key that is present
// with an empty value gives "".
std::string GetPrivateProfileString(const std::string& file, const std::string& section,
                                    const std::string& key, const std::string& deflt);

// Sets the key's value: an existing key is replaced in place, a new key goes after the last key
// line of its section, a new section at the end of the file; a missing file is created. The file
// is replaced atomically, so it is always either the old or the new file.
//
// A value that the reader would change (blanks at its ends, or matching quotes around it) is
// written inside double quotes, so that it reads back unchanged. Text that cannot be stored in
// a line-based file is refused and the file is left alone: CR, LF or NUL in the section, key or
// value; an empty section or key name; a key name containing "=" or beginning with ";" or "[".
//
// A file that is a symbolic link is written at the link's target (Follow: the user's settings,
// which a dotfile manager may keep elsewhere), or the link is replaced by the file (Replace:
// Tavrel's own files of its data folder, where a link is nobody's wish; see ReplaceFileAtomic).
//
// Returns false when the write was refused or failed.
enum class ProfileLinks { Follow, Replace };
bool WritePrivateProfileString(const std::string& file, const std::string& section,
                               const std::string& key, const std::string& value,
                               ProfileLinks links = ProfileLinks::Follow);

// Whether a value reads back whole: it holds no CR, LF or NUL and is not cut by the reader.
bool ProfileCanHold(const std::string& value);

// One file of the kind above for one operation: read once by Load, read and changed in memory by
// Read and Set with exactly the rules of the functions above, written once by Save. The bytes
// Save writes are those that writing each key with WritePrivateProfileString, in the order of the
// Set calls, would have left.
class ProfileFile {
 public:
  // Until Load it stands for a missing file.
  explicit ProfileFile(std::string path, ProfileLinks links = ProfileLinks::Follow);

  // Reads the file, dropping whatever was set and not saved.
  ProfileFileState Load();

  // As ReadProfileValue and GetPrivateProfileString, on the text in memory.
  std::optional<std::string> Read(const std::string& section, const std::string& key) const;
  std::string Get(const std::string& section, const std::string& key,
                  const std::string& deflt) const;

  // Sets the key in memory as WritePrivateProfileString would in the file. False, with nothing
  // changed, where that would fail before writing: the text refused, an unreadable file, or a
  // text already grown past MaxProfileFileSize (which a file read again would be).
  bool Set(const std::string& section, const std::string& key, const std::string& value);
  // The keys set since the last Load or Save, in the order they were set.
  std::size_t Pending() const { return changes_.size(); }

  // Replaces the file once, atomically and flushed to disk, with every key set since the last
  // Load or Save; with none it writes nothing, and an unreadable file is never written. When that write fails, the keys are
  // written one at a time, each its own atomic rewrite, in the order they were set, until one
  // fails: the file then holds the keys before it, as writing each key on its own would have left
  // it, and the text in memory is what the file holds. Returns how many of the keys the file
  // holds now, in their order; all of them is success.
  std::size_t Save();

  // Whether the file is still the one last read or written here (the same device, inode, size,
  // modification and change time): what it held then is what it holds.
  bool Unchanged() const;

  const std::string& Path() const { return path_; }

 private:
  struct Change {
    std::string Section, Key, Value;
  };
  struct Stamp {
    unsigned long long Device = 0, Inode = 0, Size = 0;
    long long Modified = 0, ModifiedNs = 0, Changed = 0, ChangedNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const struct stat& st);
  bool Replace(const std::string& bytes) const;
  std::optional<Stamp> StampNow() const;

  std::string path_;
  ProfileLinks links_;
  ProfileFileState state_ = ProfileFileState::Missing;
  std::string text_;   // the file's bytes with the keys set since
  std::string saved_;  // the file's bytes as last read or written
  std::vector<Change> changes_;
  std::optional<Stamp> stamp_;
};

}  // namespace tavrel
