# WebAssembly modules with the WASI system interface (cmake/zig-wasm32-wasi.cmake):
# programs are .wasm files, and there are no shared libraries.
set(WASI 1)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)
