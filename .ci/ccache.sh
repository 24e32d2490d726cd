#!/bin/sh
# The compiler launcher of every build in CI (.ci/run sets it for each
# folder that CMake configures): ccache, made to hit for a fresh clone in
# another folder too.
#
# - CCACHE_BASEDIR (the clone) turns the paths on the command line into
#   relative ones, and the build's own -ffile-prefix-map (the top
#   CMakeLists.txt) takes the clone's folder out of the debugging
#   information and out of the folder that ccache hashes for it. No map of
#   its own here: where two maps name one folder, zig's clang keeps the
#   first, and the objects would then name their sources by another name
#   than a build without ccache gives them.
# - The zig builds' compilers are small wrappers that CMake writes into the
#   build folder (cmake/zig.cmake), new at every configure and naming zig
#   in the clone. They are identified by their text without the clone's
#   folder, which names the target, the processor and zig's version; every
#   other compiler by its contents.
#
#   .ci/ccache.sh COMPILER ARGUMENT...
compiler=$1
shift
base=${CCACHE_BASEDIR:-$PWD}
case $compiler in
  */zig-wrappers/*)
    CCACHE_COMPILERCHECK="string:$(sed "s|$base/||g" "$compiler" | sha256sum | cut -c1-64)"
    ;;
  *)
    CCACHE_COMPILERCHECK=content
    ;;
esac
export CCACHE_COMPILERCHECK
exec ccache "$compiler" "$@"
