// The test programs run the core without the program: they find the look helper (and the
// holders' scan) in the build directory.
#include "settings.h"

namespace {
const bool helpersSet = [] {
    Settings given = settings();
    given.lookHelper = TARNIVO_LOOK_BIN;
#ifdef TARNIVO_HOLDERS_BIN
    given.holdersProgram = TARNIVO_HOLDERS_BIN;
#endif
    useSettings(given);
    return true;
}();
}  // namespace
