// Where the tests find the sources (fixtures) and the build (programs under
// test). The folders are compiled into one small object of this library
// rather than into every test, so that a test compiles to the same object in
// every checkout and build folder and a compiler cache can share it.
#pragma once

#define VELTRANE_SOURCE_DIR (::platform::testutil::SourceDir())
#define VELTRANE_BINARY_DIR (::platform::testutil::BinaryDir())

namespace platform::testutil {

const char* SourceDir();
const char* BinaryDir();

}  // namespace platform::testutil
