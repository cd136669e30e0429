// Loading a panel-memory chunk from anywhere (a host's saved state, a settings file): whatever the
// bytes, the load ends, and what is then saved reads back to the very same bytes, so a state that
// went through this system once is stable from then on.
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "ui/Ui.h"
#include "ui/UiState.h"

namespace {

std::vector<std::uint8_t> loadAndSave(std::span<const std::uint8_t> chunk)
{
    auto ui = std::make_unique<vek::ui::Ui>(vek::fuzz::canonicalImage());
    vek::ui::loadUiState(*ui, chunk);
    return vek::ui::writeUiState(ui->memory);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t> saved = loadAndSave({data, size});
    {
        vek::ui::UiMemory scratch(vek::fuzz::canonicalImage());
        vek::fuzz::require(vek::ui::parseUiState(saved, scratch), "a saved chunk is accepted");
    }
    const std::vector<std::uint8_t> again = loadAndSave(saved);
    vek::fuzz::require(again == saved, "load, save, load and save give the bytes of the first save");
    return 0;
}
