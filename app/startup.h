// Start-up of the program, split so that tests can run it in-process.
#pragma once

#include <X11/Intrinsic.h>

#include <string>

// The application resources read at start-up.
struct CommandLine {
    String status;     // the start-up status message, "0" for none
    int probeTimeout;  // seconds, bound on every look at an entry's path
    int ejectTimeout;  // seconds, bound on one eject command
    String hostsPrefix;  // a path that begins with it is a drive in another machine
    String remoteEject;  // the command template that ejects such a drive; empty: a local eject
    int pollInterval;    // seconds between looks at the remote drives, 0 for none
    Boolean watchMounts; // look at the local drives when the mount table changes
};
extern CommandLine commandLine;

extern XrmOptionDescRec options[1];
extern XtResource appResources[];
extern String fallbackResources[11];

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null), so that no file or pipe
// the program opens later takes their place.
void openStandardDescriptors();

// Where a program of the system's own is: beside the executable, then where an install
// puts it, then on PATH (the bare name).
std::string companionProgram(const std::string &name);
std::string warningProgram();

// Steps 2 to 12 of start-up: home directory, toolkit, resources, shell, colours, widget
// tree, realisation, start-up message and the list. False when the display cannot be
// opened (nothing else has been done then).
bool startTarnivo(int &argc, char **argv);
