# Cross build for aarch64-macos with zig (see zig.cmake).
set(ZIG_TARGET aarch64-macos)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
