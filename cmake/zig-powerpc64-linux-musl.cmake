# Cross build for powerpc64-linux-musl with zig (see zig.cmake): a
# big-endian machine, on which the tests check that nothing depends on the
# byte order.
set(ZIG_TARGET powerpc64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
