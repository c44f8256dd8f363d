/*
 * Hands out two folder paths fixed by macros at compile time.
 */
#include "platform/testutil/paths.h"

namespace platform::testutil {

const char* SourceDir() { return VELTRANE_TEST_SOURCE_DIR; }
const char* BinaryDir() { return VELTRANE_TEST_BINARY_DIR; }

}  // namespace platform::testutil
