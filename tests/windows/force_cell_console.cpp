// Linked into the test builds of the programs that use the console's cell
// functions even where it has virtual-terminal processing, so that wine
// can run both output paths.
#include "windows_console.hpp"

namespace console {
extern const bool force_cell_console = true;
extern const bool force_scroll_by_line_feed = false;
} // namespace console
