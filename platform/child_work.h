#pragma once
// Work that may not end in time, run in a child process that is stopped when its time is up.
#include <cstddef>
#include <functional>
#include <memory>

namespace tavrel {

// Runs Work in a child process made by fork, with a block of Bytes bytes (zeroed) that the child
// and this process share, and waits for the child at most TimeoutMs milliseconds; a child still
// at work then is killed. Returns the shared block, holding what the child wrote by the time it
// ended or was stopped; null when no child could be made. Only this thread goes on in the child,
// which must touch nothing that another thread may hold and never returns from Work (it ends
// with _exit as Work returns).
std::shared_ptr<unsigned char> RunInChild(std::size_t Bytes, int TimeoutMs,
                                          const std::function<void(unsigned char* shared)>& Work);

}  // namespace tavrel
