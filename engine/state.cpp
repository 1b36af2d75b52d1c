/*
 * Defines the one shared state and fills its working paths, which are empty until SetWorkingPaths
 * runs.
 */
#include "engine/state.h"

namespace tavrel {

TavrelState State;

void SetWorkingPaths(TavrelState& state, const std::string& dataDir) {
  state.DataDir = dataDir;
  state.InstallBmpPath = dataDir + "/$Install.bmp";
  state.PreviewBmpPath = dataDir + "/$Preview.bmp";
  state.PaperBmpPath = dataDir + "/Tavrel.bmp";
}

}  // namespace tavrel
