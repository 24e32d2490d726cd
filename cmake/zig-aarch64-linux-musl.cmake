# Cross build for aarch64-linux-musl with zig (see zig.cmake): 64-bit ARM,
# such as the Raspberry Pi 3, 4 and 5 with a 64-bit system.
set(ZIG_TARGET aarch64-linux-musl)
set(DEBIAN_ARCHITECTURE arm64)
set(BINUTILS_PREFIX aarch64-linux-gnu-)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
