// The conversion routine as the fuzz targets drive it: the bytes as a JPEG file in the scratch
// folder, the switches as the program's arguments, and checks of what it wrote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrel::fuzz {

// Colour maps that a "-map" switch may name: "map16.gif" (16 colours), "map256.gif" (256) and
// "badmap.gif" (not a GIF). A value without "/" names a file of the scratch folder.
void PrepareMapFiles();

// Converts the bytes with the given switches into a bitmap file. True on success, with the
// output file's bytes; a failure must be a ConversionError and leave no file open.
bool Convert(std::string_view jpeg, const std::vector<std::string>& switches, std::string& output);

// The switch lines at the start of an input, up to an empty line; the rest is the JPEG file.
// An input without an empty line is all JPEG.
std::vector<std::string> TakeSwitches(std::string_view& input);

// A written BMP or Targa file is whole: its header's sizes agree with the file's length.
void CheckOutputFile(const std::string& output);

// A conversion with the default switches wrote exactly what a plain libjpeg decode gives.
void CheckAgainstLibjpeg(std::string_view jpeg, const std::string& output);

}  // namespace tavrel::fuzz
