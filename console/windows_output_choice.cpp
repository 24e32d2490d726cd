// The programs' choice: the cell functions only on consoles without
// virtual-terminal processing. On its own in this file, so that a test build
// can link its own choice instead (see windows_console.hpp).
#include "windows_console.hpp"

namespace console {
extern const bool force_cell_console = false;
extern const bool force_scroll_by_line_feed = false;
} // namespace console
