/*
 * Gives the fuzz targets their scratch folder, byte-exact file access, line splitting and a common
 * way to stop. The folder is made on the first call of ScratchFolder, and ScratchFile builds its
 * paths on it. Failed set-up and failed writes end in Broken just as a broken property does, so
 * they cannot pass for a good run.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavrel::fuzz {

namespace {
std::string MakeScratchFolder() {
  std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  // The environment variable wins over both built-in places.
  if (const char* tmp = std::getenv("TAVREL_FUZZ_TMPDIR")) base = tmp;
  std::string name = base + "/tavrel-fuzz.XXXXXX";
  if (mkdtemp(name.data()) == nullptr) Broken("cannot create the scratch folder");
  // The handler asks ScratchFolder for the name only at exit, when the static there is long set;
  // calling it from this function would re-enter that initialisation.
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(), ignored);
  });
  return name;
}
}  // namespace

const std::string& ScratchFolder() {
  // Never destroyed: the exit handler that removes the folder still needs its name.
  static const std::string* folder = new std::string(MakeScratchFolder());
  return *folder;
}

std::string ScratchFile(const std::string& name) { return ScratchFolder() + "/" + name; }

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  WriteBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Broken("cannot write a scratch file");
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SilenceStandardOutput() {
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, 1) < 0) Broken("cannot silence standard output");
  close(null);
}

void Broken(const char* what) {
  // The message must go to standard error, since descriptor 1 may be silenced. abort runs no exit
  // handlers, so the scratch folder stays.
  std::fprintf(stderr, "tavrel fuzz target: %s\n", what);
  std::abort();
}

std::vector<std::string_view> SplitLines(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  // The rest is added even when empty: "a\n" gives "a" and "", and empty text gives one empty
  // part. The parts point into the caller's text.
  parts.push_back(text);
  return parts;
}

}  // namespace tavrel::fuzz
