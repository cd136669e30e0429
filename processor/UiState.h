#pragma once
// Restoring the front-panel model from a saved "VEKUI" chunk when the engine thread starts.
#include <cstdint>
#include <vector>

#include "ui/Ui.h"

namespace vek::ui {

// Restores (or resets) the memory from the chunk and puts the whole panel into its start state
// before the power-on sequence runs; never throws for bad data. Engine mutex held.
//
// STAND-IN until the chunk reader exists: every chunk, valid or not, gives the factory state
// (the reset path of a load). The real reader replaces this definition; callers stay as they are.
void loadUiState(Ui& ui, const std::vector<std::uint8_t>& chunk);

} // namespace vek::ui
