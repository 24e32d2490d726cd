# Cross build for 32-bit ARM with hardware floating point, with zig (see
# zig.cmake). zig's default 32-bit ARM processor is an ARMv7 one, whose
# instructions the ARMv6 processor of the Raspberry Pi 1, Zero and Zero W
# does not have; code for that processor (ARM1176JZF-S) runs on every Pi.
set(ZIG_TARGET arm-linux-musleabihf)
set(ZIG_CPU arm1176jzf_s)
set(DEBIAN_ARCHITECTURE armhf)
set(BINUTILS_PREFIX arm-linux-gnueabihf-)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)
