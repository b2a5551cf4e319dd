// The volume number that a loaded CD records in its IM file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The number at the start of text: leading white space skipped, an optional sign and
// decimal digits; 0 when there is none or it does not fit in an int.
int parseVolumeNumber(std::string_view text);

// The number in the volume file at name. Only a regular file is read, without blocking;
// anything else, or a file that cannot be opened, gives 0. Run by the look helper: the
// program itself never opens a file on an entry path.
int readVolumeFile(const std::string &name);

// The volume file's name, path + "/IM"; false when it would pass 255 characters.
bool volumeFileName(const char *path, std::string &name);

// The label of a loaded CD, "path  (Volume N)"; false when it would pass 255 characters.
bool volumeLabel(const char *path, int volume, std::string &label);
