# Build for web pages: WebAssembly with the WASI system interface, with zig
# (see zig.cmake). zig's libc++ for WASI has no exceptions.
set(ZIG_TARGET wasm32-wasi)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
