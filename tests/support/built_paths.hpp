// Where this build folder holds the programs, and where the source tree
// is. CMake writes the definitions into a small
// source of each build folder, so that no other source names a folder: a
// compiler cache then serves them to a build in any folder.
#pragma once

namespace built_paths {
extern const char* const plain_search; // the plain_search program file
extern const char* const trace_search; // the trace_search program file
extern const char* const source_dir;   // the top of the source tree
extern const char* const source_name;  // the name the programs give it (/usr/src/...)
extern const char* const expected_dir; // tests/e2e/expected in the sources
extern const char* const hello;        // the benchmark's smallest program
} // namespace built_paths
