#pragma once
// The nearest-neighbour picks of a stretch, shared by every copy and drawing of a stretched
// picture so that they all show the same pixels: destination column or row i of dest shows
// source column or row i * source / dest.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrel {

inline int StretchPick(int i, int64_t source, int dest) {
  return static_cast<int>(int64_t(i) * source / dest);
}

// The source column (or row) of each of dest columns (or rows).
inline std::vector<int> StretchPicks(int64_t source, int dest) {
  std::vector<int> picks(static_cast<size_t>(dest > 0 ? dest : 0));
  for (int i = 0; i < dest; ++i) picks[static_cast<size_t>(i)] = StretchPick(i, source, dest);
  return picks;
}

}  // namespace tavrel
