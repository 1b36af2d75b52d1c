// Turning a JPEG picture into a bitmap file on top of libjpeg.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tavrel {

// Every failure of a conversion: missing or unreadable files, bad data, a bad switch, a failed
// write to standard output, a picture too large for memory. The text is for diagnostics only.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes InFile and writes it to OutFile, a Windows BMP file unless the conversion switches
// choose another format. Returns only after the whole output file has been written and both
// files are closed; throws ConversionError otherwise. Not reentrant: one conversion at a time.
void ConvertJpegToBmp(const std::string& InFile, const std::string& OutFile);

// The program's command line: argv[0] is the program's path, the rest are the arguments the
// conversion switches are read from (on every conversion). Until this is called the program
// has no arguments.
void SetConversionArguments(std::vector<std::string> argv);

} // namespace tavrel
