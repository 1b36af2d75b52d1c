/*
 * Checks how INI files are read and rewritten, with real files in a temporary folder. A test puts
 * raw bytes at a path, calls the profile functions on that path and compares either the returned
 * value or the raw bytes left on disk, so that lost line ends, comments or garbage show up too.
 * Large groups of cases sit in tables whose rows start from a freshly written file. The class
 * ProfileFile is driven as Load, then Set, then Save, and is held to the same bytes as the
 * one-shot write function. Later tests cover refused text, unreadable files, permissions, atomic
 * replacement and symbolic links.
 */
#include "platform/profile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"

namespace tavrel {
namespace {

using namespace std::string_literals;

// Gives a test a folder of its own and the path of an INI file in it. The file does not exist
// until Put or a write creates it, which the tests of missing files rely on.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and is
    // copied to dir_ after the call.
    char pattern[] = "/tmp/tavrel-profile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ini_ = dir_ + "/Tavrel.ini";
  }
  // Removal is recursive because tests leave subfolders and links behind; a symbolic link is
  // removed itself, not followed.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Put(const std::string& bytes) { Put(ini_, bytes); }
  // Replaces the file's whole content. The temporary stream is closed at the end of the statement,
  // so the bytes can be read back by the next one; binary mode keeps CR and NUL bytes as given.
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Contents() const { return Contents(ini_); }
  // Reports a failed read with EXPECT, since ASSERT cannot be used in a function that returns a
  // value. The path in the message tells which file failed.
  static std::string Contents(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
    return bytes;
  }
  // The directory iterator leaves out "." and ".." and promises no order, so the result suits a
  // comparison with a single expected name.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    return names;
  }

  std::string dir_;
  std::string ini_;
};

// One row of the reading table. In expected, nullopt means that the key is not found, while an
// empty string means that it is there without a value.
struct ReadCase {
  const char* what;
  std::string file;
  std::string section;
  std::string key;
  std::optional<std::string> expected;
};

TEST_F(ProfileTest, ReadsValuesAsTheWindowsFunctionsDo) {
  // Longer than the 1023 bytes a read returns. In the quoted row, cutting first would leave the
  // opening quote and 1022 letters; the expected 1023 letters show that the quotes are removed
  // before the cut.
  const std::string longValue(3000, 'v');
  // Rows with NUL bytes need the s suffix, as a plain literal would end at the first NUL when
  // turned into a string. In the row with 12, the literal is split after \0 because \034 would be
  // read as one octal escape instead of a NUL followed by 34.
  const std::vector<ReadCase> cases = {
      {"plain key", "[Prefs]\nMargin=20\n", "Prefs", "Margin", "20"},
      {"names ignore case", "[PREFS]\nmargin=20\n", "prefs", "MARGIN", "20"},
      {"blanks around names and values", "  [ Prefs ]  \n \t Margin \t=  20 x \t\n", "Prefs",
       "Margin", "20 x"},
      {"requested names are trimmed", "[Prefs]\nMargin=20\n", " Prefs ", "\tMargin ", "20"},
      {"double quotes removed", "[Prefs]\nFolder=\" /pics \"\n", "Prefs", "Folder", " /pics "},
      {"single quotes removed", "[Prefs]\nFolder='/pics'\n", "Prefs", "Folder", "/pics"},
      {"only the outer quotes go", "[Prefs]\nFolder=\"\"a\"\"\n", "Prefs", "Folder", "\"a\""},
      {"unmatched quotes stay", "[Prefs]\nFolder=\"/pics'\n", "Prefs", "Folder", "\"/pics'"},
      {"a lone quote stays", "[Prefs]\nFolder=\"\n", "Prefs", "Folder", "\""},
      {"quotes only in the middle stay", "[Prefs]\nFolder=a\"b\"\n", "Prefs", "Folder",
       "a\"b\""},
      {"empty value is not missing", "[Prefs]\nFolder=\n", "Prefs", "Folder", ""},
      {"blank value is empty", "[Prefs]\nFolder=   \n", "Prefs", "Folder", ""},
      {"missing key", "[Prefs]\nFolder=/a\n", "Prefs", "Margin", std::nullopt},
      {"missing section", "[Other]\nMargin=1\n", "Prefs", "Margin", std::nullopt},
      {"empty file", "", "Prefs", "Margin", std::nullopt},
      {"comment line", "[Prefs]\n;Margin=1\n", "Prefs", "Margin", std::nullopt},
      {"indented comment line", "[Prefs]\n  ; Margin=1\n", "Prefs", "Margin", std::nullopt},
      {"semicolon inside a value stays", "[Prefs]\nFolder=/a;b ; c\n", "Prefs", "Folder",
       "/a;b ; c"},
      {"equals sign inside a value", "[Prefs]\nFolder=a=b\n", "Prefs", "Folder", "a=b"},
      {"line without equals sign", "[Prefs]\nMargin\n", "Prefs", "Margin", std::nullopt},
      {"line without a name", "[Prefs]\n=5\n", "Prefs", "", std::nullopt},
      {"keys before any section", "Margin=1\n[Prefs]\n", "Prefs", "Margin", std::nullopt},
      {"key of another section", "[Prefs]\n[Other]\nMargin=1\n", "Prefs", "Margin",
       std::nullopt},
      {"section ends at the next header", "[Prefs]\nA=1\n[Other]\nB=2\n", "Prefs", "B",
       std::nullopt},
      {"only the first matching section counts", "[Prefs]\nA=1\n[X]\n[prefs]\nB=2\n", "Prefs",
       "B", std::nullopt},
      {"first of two keys", "[Prefs]\nA=1\na=2\n", "Prefs", "A", "1"},
      {"text after the header", "[Prefs] ; mine\nA=1\n", "Prefs", "A", "1"},
      {"bracket missing: no header", "[Other]\nA=0\n[Prefs\nA=1\n", "Prefs", "A",
       std::nullopt},
      {"CR LF line ends", "[Prefs]\r\nA=1\r\nB=\r\n", "Prefs", "A", "1"},
      {"CR LF empty value", "[Prefs]\r\nA=1\r\nB=\r\n", "Prefs", "B", ""},
      // A carriage return inside a value could never be written back: not taken.
      {"carriage return inside a value", "[Prefs]\nA=/tmp\rx\nB=1\n", "Prefs", "A",
       std::nullopt},
      {"carriage return inside quotes", "[Prefs]\r\nA=\"a\r\"\r\n", "Prefs", "A", std::nullopt},
      {"the key after it still reads", "[Prefs]\nA=/tmp\rx\nB=1\n", "Prefs", "B", "1"},
      {"last line without line end", "[Prefs]\nA=1", "Prefs", "A", "1"},
      {"byte order mark before the header", "\xEF\xBB\xBF[Prefs]\nA=1\n", "Prefs", "A", "1"},
      {"value cut at a NUL byte", "[Prefs]\nA=12\0" "34\n"s, "Prefs", "A", "12"},
      {"NUL bytes on other lines", "\0\0\0\n[Prefs]\nX\0=1\nA=1\n"s, "Prefs", "A", "1"},
      {"NUL in a name does not match", "[Prefs]\nA\0B=1\n"s, "Prefs", "AB", std::nullopt},
      {"binary garbage around", "\x89PNG\r\n\x1a\n\xff\xfe[\n]\n[Prefs]\n\x80\x81=\x82\nA=1\n",
       "Prefs", "A", "1"},
      {"value longer than the buffer", "[Prefs]\nA=" + longValue + "\n", "Prefs", "A",
       longValue.substr(0, 1023)},
      {"quoted long value: quotes go before the cut", "[Prefs]\nA=\"" + longValue + "\"\n",
       "Prefs", "A", longValue.substr(0, 1023)},
  };
  for (const ReadCase& c : cases) {
    // Names the row in a failure message; the checks below are EXPECTs, so one bad row does not
    // hide the rest.
    SCOPED_TRACE(c.what);
    Put(c.file);
    EXPECT_EQ(ReadProfileValue(ini_, c.section, c.key), c.expected);
    // The same row through the function that takes a default: a missing key gives "<default>", but
    // an empty value must still come back empty.
    EXPECT_EQ(GetPrivateProfileString(ini_, c.section, c.key, "<default>"),
              c.expected.value_or("<default>"));
  }
}

TEST_F(ProfileTest, MissingFileGivesTheDefaultUnchanged) {
  // At 2000 bytes the default is longer than the 1023 at which stored values are cut, so getting
  // it back whole shows that the limit does not apply to defaults.
  const std::string deflt(2000, 'd');
  EXPECT_EQ(GetPrivateProfileString(ini_, "Prefs", "Folder", deflt), deflt);
  EXPECT_EQ(ProbeProfileFile(ini_), ProfileFileState::Missing);
  EXPECT_FALSE(FileExists(ini_)) << "reading must not create the file";
  // A path whose folders do not exist counts as missing too, not as unreadable.
  EXPECT_EQ(ProbeProfileFile(dir_ + "/no/such/Tavrel.ini"), ProfileFileState::Missing);
}

TEST_F(ProfileTest, LinesOfMegabytesAreRead) {
  // 4 << 20 is 4,194,304 bytes; used twice, it makes a file of about 8 MB with two lines far
  // beyond the value limit.
  std::string garbage(4 << 20, '\xAB');
  Put(garbage + "\n[Prefs]\nHuge=" + garbage + "\nA=1\n");
  EXPECT_EQ(GetPrivateProfileString(ini_, "Prefs", "A", "x"), "1");
  EXPECT_EQ(GetPrivateProfileString(ini_, "Prefs", "Huge", "x"), std::string(1023, '\xAB'));
  ASSERT_TRUE(WritePrivateProfileString(ini_, "Prefs", "B", "2"));
  // Reading Huge gives 1023 bytes, yet adding B keeps its line at full length: a write must carry
  // over the file's bytes, not the values as read.
  EXPECT_EQ(Contents(), garbage + "\n[Prefs]\nHuge=" + garbage + "\nA=1\nB=2\n");
}

// What cannot be read is never written over either.
TEST_F(ProfileTest, DirectoryInPlaceOfTheFile) {
  // Makes a folder at the very path where the INI file would be.
  ASSERT_TRUE(MakeFolders(ini_));
  EXPECT_EQ(ProbeProfileFile(ini_), ProfileFileState::Unreadable);
  EXPECT_EQ(GetPrivateProfileString(ini_, "Prefs", "A", "d"), "d");
  EXPECT_FALSE(WritePrivateProfileString(ini_, "Prefs", "A", "1"));
  EXPECT_TRUE(IsDirectory(ini_));
}

TEST_F(ProfileTest, FileAboveTheSizeCapIsUnreadableAndKept) {
  Put("[Prefs]\nA=1\n");
  // truncate lengthens the file with zero bytes, so it passes the cap by one byte without the test
  // having to write that much data.
  ASSERT_EQ(truncate(ini_.c_str(), static_cast<off_t>(MaxProfileFileSize) + 1), 0);
  EXPECT_EQ(ProbeProfileFile(ini_), ProfileFileState::Unreadable);
  EXPECT_EQ(GetPrivateProfileString(ini_, "Prefs", "A", "d"), "d");
  EXPECT_FALSE(WritePrivateProfileString(ini_, "Prefs", "A", "2"));
  struct stat st;
  ASSERT_EQ(stat(ini_.c_str(), &st), 0);
  // An unchanged size together with the first 12 bytes, which are the two original lines, shows
  // that the refused write neither shortened nor replaced the file.
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), MaxProfileFileSize + 1);
  EXPECT_EQ(Contents().substr(0, 12), "[Prefs]\nA=1\n");

  // At the cap itself the file is still read.
  ASSERT_EQ(truncate(ini_.c_str(), static_cast<off_t>(MaxProfileFileSize)), 0);
  // The cap is inclusive. The zero bytes added by truncate come after the line end of A=1, so they
  // do not become part of its value.
  EXPECT_EQ(GetPrivateProfileString(ini_, "Prefs", "A", "d"), "1");
}

// Opening a FIFO for reading normally waits for a writer, and none comes here; code that opened it
// that way would hang the test instead of failing it.
TEST_F(ProfileTest, FifoInPlaceOfTheFileDoesNotBlock) {
  ASSERT_EQ(mkfifo(ini_.c_str(), 0600), 0);
  EXPECT_EQ(GetPrivateProfileString(ini_, "Prefs", "A", "d"), "d");
  EXPECT_FALSE(WritePrivateProfileString(ini_, "Prefs", "A", "1"));
}

// Runs the checks as an ordinary user: permissions do not bind root, who runs the tests on CI.
template <typename Checks>
void AsUnprivilegedUser(Checks checks) {
  if (geteuid() != 0) {
    checks();
    return;
  }
  // Dropping privileges cannot be undone, so it happens in a child, and the parent keeps the
  // rights it needs for the rest of the test and the cleanup.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is given up, the process may no longer change its
    // group.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    // The verdict travels as the exit code, because a gtest failure recorded in the child would
    // not reach the parent. _exit ends the child at once, without running TearDown or the exit
    // handlers inherited from the test program.
    _exit(checks() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // An exit code exists only if the child ended normally, so a crash has to be ruled out before
  // the code is looked at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a check failed, 2: could not drop privileges";
}

TEST_F(ProfileTest, FileWithoutReadPermission) {
  Put("[Prefs]\nA=1\n");
  // The folder is writable, so only the read stands between a write and the file's loss.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  // Write permission without read permission. The mode 0777 set on the folder above is needed as
  // well: mkdtemp makes the folder 0700, and the unprivileged child could not even enter it.
  ASSERT_EQ(chmod(ini_.c_str(), 0222), 0);
  AsUnprivilegedUser([&] {
    bool ok = ProbeProfileFile(ini_) == ProfileFileState::Unreadable;
    ok = ok && GetPrivateProfileString(ini_, "Prefs", "A", "d") == "d";
    ok = ok && !WritePrivateProfileString(ini_, "Prefs", "A", "2");
    return ok;
  });
  // Reading is allowed again so that Contents can check the bytes when the test runs as an
  // ordinary user.
  ASSERT_EQ(chmod(ini_.c_str(), 0600), 0);
  EXPECT_EQ(Contents(), "[Prefs]\nA=1\n");
}

// One row of the writing table: before and after are the complete bytes of the file, so a change
// outside the written key fails as well.
struct WriteCase {
  const char* what;
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  std::string after;
};

// A replaced line is rebuilt with the file's own spelling but without its blanks: "  margin = 5 "
// set to 7 becomes "margin=7". A new key follows the last key line, not the end of the section, so
// with A=1, a blank line and a comment before [Other], C=3 lands right after A=1 and the comment
// stays next to [Other].
TEST_F(ProfileTest, WritesKeysWhereTheWindowsFunctionsPutThem) {
  const std::vector<WriteCase> cases = {
      {"replaced in place", "[Prefs]\nA=1\nB=2\nC=3\n", "Prefs", "B", "9",
       "[Prefs]\nA=1\nB=9\nC=3\n"},
      {"replaced key keeps the file's spelling", "[prefs]\n  margin = 5 \nX=1\n", "Prefs",
       "Margin", "7", "[prefs]\nmargin=7\nX=1\n"},
      {"new key after the last key line", "[Prefs]\nA=1\n\n; the other one\n[Other]\nB=2\n",
       "Prefs", "C", "3", "[Prefs]\nA=1\nC=3\n\n; the other one\n[Other]\nB=2\n"},
      {"new key in a section without keys", "[Prefs]\n\n[Other]\n", "prefs", "C", "3",
       "[Prefs]\nC=3\n\n[Other]\n"},
      {"new key in the first of two sections", "[Prefs]\nA=1\n[Prefs]\nB=2\n", "Prefs", "B",
       "3", "[Prefs]\nA=1\nB=3\n[Prefs]\nB=2\n"},
      {"new key after a last line without line end", "[Prefs]\nA=1", "Prefs", "B", "2",
       "[Prefs]\nA=1\nB=2\n"},
      {"new key after a header without line end", "[Prefs]", "Prefs", "B", "2",
       "[Prefs]\nB=2\n"},
      {"replaced last line without line end", "[Prefs]\nA=1", "Prefs", "A", "2",
       "[Prefs]\nA=2"},
      {"new section at the end", "[Other]\nA=1\n", "Prefs", "B", "2",
       "[Other]\nA=1\n[Prefs]\nB=2\n"},
      {"new section after a last line without line end", "[Other]\nA=1", "Prefs", "B", "2",
       "[Other]\nA=1\n[Prefs]\nB=2\n"},
      {"comment is not the key; no key line: after the header", "[Prefs]\n;A=1\n", "Prefs",
       "A", "2", "[Prefs]\nA=2\n;A=1\n"},
      {"CR LF kept when replacing", "[Prefs]\r\nA=1\r\nB=2\r\n", "Prefs", "A", "3",
       "[Prefs]\r\nA=3\r\nB=2\r\n"},
      {"CR LF used for new lines", "[Prefs]\r\nA=1\r\n", "Prefs", "B", "2",
       "[Prefs]\r\nA=1\r\nB=2\r\n"},
      {"CR LF used for a new section", "[X]\r\nA=1\r\n", "Prefs", "B", "2",
       "[X]\r\nA=1\r\n[Prefs]\r\nB=2\r\n"},
      {"names are trimmed", "", " Prefs ", " A ", "1", "[Prefs]\nA=1\n"},
      {"value with blanks at its ends is quoted", "", "Prefs", "Folder", " /my pics ",
       "[Prefs]\nFolder=\" /my pics \"\n"},
      {"quoted value is quoted again", "", "Prefs", "Folder", "'x'",
       "[Prefs]\nFolder=\"'x'\"\n"},
      {"ordinary value is written unchanged", "", "Prefs", "Folder", "/a \"b\" c;d=e",
       "[Prefs]\nFolder=/a \"b\" c;d=e\n"},
      {"garbage around is kept byte for byte", "\xff\0\x01\n[Prefs]\nA\0=1\n"s, "Prefs", "A",
       "2", "\xff\0\x01\n[Prefs]\nA\0=1\nA=2\n"s},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.before);
    ASSERT_TRUE(WritePrivateProfileString(ini_, c.section, c.key, c.value));
    EXPECT_EQ(Contents(), c.after);
    // Reading back must undo the quotes that writing added: 'x' is stored as "'x'", and the outer
    // pair goes again on reading.
    EXPECT_EQ(GetPrivateProfileString(ini_, c.section, c.key, "<default>"), c.value);
  }
}

// Reading trims blanks and takes off one pair of matching quotes, so values that begin and end
// that way survive only if the write wraps them in another pair.
TEST_F(ProfileTest, EveryValueReadsBackAsWritten) {
  const std::vector<std::string> values = {
      "", " ", "\t", "x", " x", "x ", "\"", "'", "\"\"", "''", "\"x\"", "'x'", "\"x'", "\"x",
      "x\"", " \"x\" ", "a=b", ";x", "[x]", "\xc3\xa9t\xc3\xa9", "C:\\Pics\\", "/No/Folder"};
  for (const std::string& value : values) {
    SCOPED_TRACE("value <" + value + ">");
    ASSERT_TRUE(WritePrivateProfileString(ini_, "Prefs", "Value", value));
    // A second key is written after the value, which makes the file be read and rewritten once
    // more around it; both must come through.
    ASSERT_TRUE(WritePrivateProfileString(ini_, "Prefs", "After", "z"));
    EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "Value"), value);
    EXPECT_EQ(ReadProfileValue(ini_, "Prefs", "After"), "z");
  }
}

// Callers ask before they take a value they must keep (a folder, the default picture): the
// answer is yes exactly for the values that read back whole.
TEST_F(ProfileTest, ProfileCanHoldExactlyWhatReadsBackWhole) {
  // The lengths sit on both sides of the limit: 1023 bytes fit, 1024 do not. The last value is 1 +
  // 1022 + 1 = 1024 bytes with its own quotes, which belong to the value and count.
  const std::vector<std::string> values = {"/pics/a b.jpg", std::string(1023, 'x'),
                                           std::string(1024, 'x'), "a\nb", "a\rb", "a\0b"s,
                                           "\"" + std::string(1022, 'y') + "\""};
  for (const std::string& value : values) {
    SCOPED_TRACE("value of " + std::to_string(value.size()) + " bytes");
    // The expected answer comes from really writing and reading the value, so ProfileCanHold is
    // compared with what the functions do, not with a limit repeated here. A refused write settles
    // it without a read.
    const bool whole = WritePrivateProfileString(ini_, "Prefs", "Value", value) &&
                       ReadProfileValue(ini_, "Prefs", "Value") == value;
    EXPECT_EQ(ProfileCanHold(value), whole);
  }
}

// The keys of one operation set in memory and written at once leave the bytes that writing each
// of them on its own leaves, with one read and one atomic rewrite of the file.
TEST_F(ProfileTest, KeysSetTogetherLeaveWhatWritingEachOnItsOwnLeaves) {
  const std::vector<std::string> befores = {
      "", "[Prefs]\nA=1\nB=2\n", "[Prefs]\r\nA=1\r\n", "[Prefs]\nA=1",
      "\xEF\xBB\xBF[prefs]\nb=1\n", "[Other]\nK=1\n[Prefs]\n; mine\n",
      "\xff\0garbage\n[Prefs]\nB\0=1\n"s};
  // Section, key and value of each write. B and New are set twice, B under another spelling, so a
  // later set must find what an earlier one left in memory.
  const std::vector<std::vector<std::string>> sets = {
      {"Prefs", "B", "9"},     {"Prefs", "New", "x"},  {"Other", "K", " v "},
      {"prefs", "b", "'10'"},  {"Third", "A", "1"},    {"Prefs", "New", ""}};
  const std::string alone = dir_ + "/alone.ini";
  for (const std::string& before : befores) {
    SCOPED_TRACE("before <" + before + ">");
    Put(alone, before);
    for (const auto& set : sets) ASSERT_TRUE(WritePrivateProfileString(alone, set[0], set[1], set[2]));
    Put(before);
    struct stat old;
    ASSERT_EQ(stat(ini_.c_str(), &old), 0);
    ProfileFile file(ini_);
    // Load comes before the first Set, as the changes are made to the content it has read.
    ASSERT_EQ(file.Load(), ProfileFileState::Readable);
    for (const auto& set : sets) {
      ASSERT_TRUE(file.Set(set[0], set[1], set[2]));
      EXPECT_EQ(file.Read(set[0], set[1]), set[2]) << "read as set, before it is written";
    }
    EXPECT_EQ(Contents(), before) << "nothing written before Save";
    // Counts the sets, not the distinct keys: the six sets here touch four keys, and 6 is
    // expected.
    EXPECT_EQ(file.Pending(), sets.size());
    EXPECT_EQ(file.Save(), sets.size());
    EXPECT_EQ(Contents(), Contents(alone));
    struct stat now;
    ASSERT_EQ(stat(ini_.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, old.st_ino) << "replaced, not written in place";
    // The file has a new inode after Save, but the object's own rewrite must not count as a change
    // made by others.
    EXPECT_TRUE(file.Unchanged());
    EXPECT_EQ(file.Save(), 0u) << "nothing left to write";
  }
}

TEST_F(ProfileTest, AKeySetThatCannotBeStoredChangesNothing) {
  Put("[Prefs]\nA=1\n");
  ProfileFile file(ini_);
  file.Load();
  ASSERT_TRUE(file.Set("Prefs", "A", "2"));
  EXPECT_FALSE(file.Set("Prefs", "B", "x\ny"));
  // Stored as "=B=x", this line would be split at its first equals sign and so have no name.
  EXPECT_FALSE(file.Set("Prefs", "=B", "x"));
  EXPECT_EQ(file.Read("Prefs", "B"), std::nullopt);
  // The two refused sets leave the earlier, valid one waiting, and Save then writes just that one.
  EXPECT_EQ(file.Pending(), 1u);
  EXPECT_EQ(file.Save(), 1u);
  EXPECT_EQ(Contents(), "[Prefs]\nA=2\n");

  // An unreadable file (a folder here) is neither read nor written.
  const std::string folder = dir_ + "/folder.ini";
  ASSERT_TRUE(MakeFolders(folder));
  ProfileFile unreadable(folder);
  EXPECT_EQ(unreadable.Load(), ProfileFileState::Unreadable);
  EXPECT_FALSE(unreadable.Set("Prefs", "A", "1"));
  EXPECT_EQ(unreadable.Save(), 0u);
  EXPECT_TRUE(IsDirectory(folder));
}

TEST_F(ProfileTest, FileFromScratchListsKeysInWriteOrder) {
  for (const char* key : {"Zeta", "Alpha", "Mid"}) ASSERT_TRUE(WritePrivateProfileString(ini_, "Prefs", key, "1"));
  // Other spellings of section and key still find the existing line, which keeps its place and its
  // first spelling.
  ASSERT_TRUE(WritePrivateProfileString(ini_, "prefs", "ALPHA", "2"));
  EXPECT_EQ(Contents(), "[Prefs]\nZeta=1\nAlpha=2\nMid=1\n");
}

// Outside text must not add lines, keys or sections to the file.
TEST_F(ProfileTest, TextThatWouldBreakTheLineStructureIsRefused) {
  const std::string before = "[Prefs]\nA=1\n";
  // Section, key and value. The first value would turn into three lines and open a section Evil; a
  // key ";A" would read as a comment, and a key with "=" would be split in the wrong place.
  const std::vector<std::vector<std::string>> refused = {
      {"Prefs", "A", "x\n[Evil]\nB=1"}, {"Prefs", "A", "x\rB=1"},
      {"Prefs", "A", "x\0y"s},          {"Prefs", "A\nB", "1"},
      {"Prefs", "A=B", "1"},            {"Prefs", ";A", "1"},
      {"Prefs", "[A]", "1"},            {"Prefs", "", "1"},
      {"Prefs", "  ", "1"},             {"", "A", "1"},
      {"Pre\nfs", "A", "1"},            {"Prefs]\n[X", "A", "1"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r[0] + "/" + r[1] + "/" + r[2]);
    Put(before);
    EXPECT_FALSE(WritePrivateProfileString(ini_, r[0], r[1], r[2]));
    EXPECT_EQ(Contents(), before);
  }
  // The same refusal without a file, as a write to a missing file would otherwise create one.
  std::filesystem::remove(ini_);
  EXPECT_FALSE(WritePrivateProfileString(ini_, "Prefs", "A", "x\ny"));
  EXPECT_FALSE(FileExists(ini_)) << "a refused write must not create the file";
}

TEST_F(ProfileTest, WriteReplacesTheFileAtomically) {
  Put("[Prefs]\nA=1\n");
  struct stat before, after;
  ASSERT_EQ(stat(ini_.c_str(), &before), 0);
  ASSERT_TRUE(WritePrivateProfileString(ini_, "Prefs", "A", "2"));
  ASSERT_EQ(stat(ini_.c_str(), &after), 0);
  // The old file still holds its inode while its replacement is being made, so the two numbers
  // cannot be equal if a new file took its place.
  EXPECT_NE(before.st_ino, after.st_ino) << "the file must be replaced, not rewritten in place";
  EXPECT_EQ(Entries(), std::vector<std::string>{"Tavrel.ini"}) << "no temporary file stays";
}

TEST_F(ProfileTest, FailedWriteReportsFalse) {
  // A plain file where the path needs a folder. The next case has no folder at all, and the write
  // does not create it.
  Put(dir_ + "/plain", "x");
  EXPECT_FALSE(WritePrivateProfileString(dir_ + "/plain/Tavrel.ini", "Prefs", "A", "1"));
  EXPECT_FALSE(WritePrivateProfileString(dir_ + "/missing/Tavrel.ini", "Prefs", "A", "1"));
  EXPECT_FALSE(WritePrivateProfileString("", "Prefs", "A", "1"));
  EXPECT_EQ(Contents(dir_ + "/plain"), "x");
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// A dotfile manager keeps the file elsewhere and links it in, often through a second link.
TEST_F(ProfileTest, ALinkedFileIsWrittenAtItsTargetAndStaysLinked) {
  // Builds a chain of two relative links: Tavrel.ini to dotfiles/current.ini to
  // dotfiles/tavrel/Tavrel.ini. A relative target counts from the folder of its link. Renaming a
  // new file onto the first path would replace the link itself, so the write has to find the end
  // of the chain first.
  const std::string repo = dir_ + "/dotfiles";
  ASSERT_TRUE(MakeFolders(repo + "/tavrel"));
  Put(repo + "/tavrel/Tavrel.ini", "[Prefs]\nA=1\n");
  ASSERT_EQ(chmod((repo + "/tavrel/Tavrel.ini").c_str(), 0640), 0);
  ASSERT_EQ(symlink("tavrel/Tavrel.ini", (repo + "/current.ini").c_str()), 0);
  ASSERT_EQ(symlink("dotfiles/current.ini", ini_.c_str()), 0);

  ASSERT_TRUE(WritePrivateProfileString(ini_, "Prefs", "A", "2"));
  struct stat link;
  // lstat describes the link itself; the stat further down follows the chain to the target.
  ASSERT_EQ(lstat(ini_.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
  ASSERT_EQ(lstat((repo + "/current.ini").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(Contents(repo + "/tavrel/Tavrel.ini"), "[Prefs]\nA=2\n");
  struct stat target;
  ASSERT_EQ(stat(ini_.c_str(), &target), 0);
  // The mask drops the file type and keeps the permission bits.
  EXPECT_EQ(target.st_mode & 07777, 0640u) << "the target keeps its permissions";
  // A temporary file left behind would be next to the target, not next to the link, so this is the
  // folder to look in.
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(repo + "/tavrel"))
    beside.push_back(entry.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"Tavrel.ini"}) << "no temporary file stays";

  // A link whose target does not exist yet: the target is created.
  const std::string dangling = dir_ + "/Desktop.ini";
  // This link holds an absolute path, unlike the two above.
  ASSERT_EQ(symlink((repo + "/Desktop.ini").c_str(), dangling.c_str()), 0);
  ASSERT_TRUE(WritePrivateProfileString(dangling, "Desktop", "Wallpaper", ""));
  EXPECT_EQ(Contents(repo + "/Desktop.ini"), "[Desktop]\nWallpaper=\n");
  ASSERT_EQ(lstat(dangling.c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

}  // namespace
}  // namespace tavrel
