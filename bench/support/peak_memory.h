// Peak memory of a piece of work, measured in a fresh child process.
#pragma once

#include <functional>

namespace tavrel::bench {

// Runs Work in a forked child and returns by how many bytes the child's resident memory peaked
// above what it held when Work began. Throws std::runtime_error when Work fails or the peak
// cannot be read.
long long PeakMemoryGrowth(const std::function<void()>& Work);

} // namespace tavrel::bench
