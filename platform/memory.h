#pragma once

namespace tavrel {

// Gives the memory that the allocator holds free back to the system. After a large picture
// has come and gone, glibc keeps tens of megabytes of freed heap resident (its thresholds for
// returning memory grow with the blocks it has seen), which a program that runs for months in
// the tray should not: called at the end of each preview and install.
void ReturnFreeMemory();

}  // namespace tavrel
