#pragma once

namespace tavrel {

// The state of a three-state check box such as "Smart stretching". Grayed means what Unchecked
// means wherever the box is read.
enum class CheckState { Unchecked, Checked, Grayed };

}  // namespace tavrel
