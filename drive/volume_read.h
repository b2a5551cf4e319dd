// Reading a volume file's number with nothing but C library calls: the look helper links
// this without the C++ runtime. drive/volume_file.h is the program's side of it.
#pragma once

#include <cstddef>

// The number at the start of size bytes of text: leading white space skipped, an optional
// sign and decimal digits; 0 when there is none or it does not fit in an int.
int parseVolumeText(const char *text, std::size_t size);

// The number in the volume file at name. Only a regular file is read, without blocking;
// anything else, or a file that cannot be opened, gives 0.
int readVolumeFileAt(const char *name);
