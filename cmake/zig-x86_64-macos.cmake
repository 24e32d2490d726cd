# Cross build for x86_64-macos with zig (see zig.cmake).
set(ZIG_TARGET x86_64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
