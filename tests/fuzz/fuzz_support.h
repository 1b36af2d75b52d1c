// What the fuzz targets share: a private scratch folder for the files of one fuzzing process,
// whole-file reads and writes, and the way a target reports a broken property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel::fuzz {

// A folder of this process's own (on /dev/shm when there is one, so that the fsync of an atomic
// write costs nothing), removed when the process ends normally.
const std::string& ScratchFolder();
std::string ScratchFile(const std::string& name);

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
void WriteBytes(const std::string& path, std::string_view bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);

// Descriptor 1 goes to /dev/null: the conversion's traces would only slow the fuzzing down.
void SilenceStandardOutput();

// A property the code under test must keep does not hold: libFuzzer records the input as a
// crash.
[[noreturn]] void Broken(const char* what);

// The input split at a separator: the text before each separator, then the rest.
std::vector<std::string_view> SplitLines(std::string_view text, char separator = '\n');

}  // namespace tavrel::fuzz
