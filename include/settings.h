// What start-up read from the resources and hands the core once: the bounds, the remote
// drives' prefix and eject command, and where the system's own programs are. No X here.
// A new bound is one more field here, turned into a Bound with boundOfSeconds where its
// child is described.
#pragma once

#include <string>

struct Settings {
    int probeTimeout = 10;   // seconds a look at an entry's path may take; 0: no bound
    int ejectTimeout = 60;   // seconds an eject command may take; 0: no bound
    std::string hostsPrefix = "/hosts/";  // a path that begins with it is a drive in another machine
    std::string remoteEject;              // the command template that ejects such a drive; "": a local eject
    int pollInterval = 10;   // seconds between looks at the remote drives; 0: none
    bool watchMounts = true; // the local drives are looked at when the mount table changes
    std::string lookHelper = "tarnivo-look";        // the look helper
    std::string holdersProgram = "tarnivo-holders"; // the scan for the processes that hold a mount
};

// The settings in force; start-up and tests replace them whole. Negative bounds count as 0.
const Settings &settings();
void useSettings(const Settings &given);
