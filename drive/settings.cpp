// The one settings value of the core.
#include "settings.h"

namespace {
// A function's own static, so that it is there for code run before main (a test's setup).
Settings &current()
{
    static Settings value;
    return value;
}
}  // namespace

const Settings &settings() { return current(); }

void useSettings(const Settings &given)
{
    current() = given;
    if (current().probeTimeout < 0) current().probeTimeout = 0;
    if (current().ejectTimeout < 0) current().ejectTimeout = 0;
    if (current().pollInterval < 0) current().pollInterval = 0;
}
