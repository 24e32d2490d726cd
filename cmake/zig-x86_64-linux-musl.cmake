# Cross build for x86_64-linux-musl with zig (see zig.cmake).
set(ZIG_TARGET x86_64-linux-musl)
set(DEBIAN_ARCHITECTURE amd64)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
