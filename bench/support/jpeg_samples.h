// Test pictures for benchmarks and the bare-libjpeg decode that conversions are measured against.
#pragma once

#include <cstdint>
#include <string>

namespace tavrel::bench {

enum class Subsampling { Chroma420, Chroma444 };

// Writes a photograph-like colour JPEG of Width x Height pixels to Path: smooth shading, some
// texture and grain, so that it compresses and decodes like a real photograph. Deterministic.
void MakePhotoJpeg(const std::string& Path, int Width, int Height, Subsampling Sampling,
                   int Quality = 90);

// The floor: decodes Path with bare libjpeg and its default parameters, one row per call, into
// one freshly allocated buffer that holds the whole picture. Returns a checksum of a few samples
// so that the work cannot be optimised away. A decoding error ends the program.
std::uint64_t DecodeToMemory(const std::string& Path);

// A temporary folder, removed with everything in it when this goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return Path_; }
    std::string File(const std::string& Name) const { return Path_ + "/" + Name; }

private:
    std::string Path_;
};

} // namespace tavrel::bench
