// Settings changed for one test: the probe timeout, the look helper.
#pragma once

#include "settings.h"

#include <string>

inline void useProbeTimeout(int seconds)
{
    Settings given = settings();
    given.probeTimeout = seconds;
    useSettings(given);
}

inline void useLookHelper(const std::string &program)
{
    Settings given = settings();
    given.lookHelper = program;
    useSettings(given);
}
