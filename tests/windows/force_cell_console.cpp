// Linked into the test builds of the programs that use the console's cell
// functions even where it has virtual-terminal processing, so that wine
// can run both output paths.
#include "windows_console.hpp"

namespace console {
extern const bool force_cell_console = true;
} // namespace console
