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

// The "VEKUI" chunk of the memory's saved part, for the processor's state record. Engine mutex
// held.
//
// STAND-IN until the chunk writer exists: the chunk's header alone, which the stand-in reader
// above (like the real one for a chunk it cannot read) turns into the factory state. The real
// writer replaces this definition; callers stay as they are.
std::vector<std::uint8_t> writeUiState(const UiMemory& memory);

} // namespace vek::ui
