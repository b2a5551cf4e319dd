// The test programs run the core without the program: they find the look helper in the
// build directory.
#include "drive/look_helper.h"

namespace {
const bool lookHelperSet = (setLookHelperProgram(TARNIVO_LOOK_BIN), true);
}
