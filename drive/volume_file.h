// The volume number that a loaded CD records in its IM file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The number at the start of text: leading white space skipped, an optional sign and
// decimal digits; 0 when there is none or it does not fit in an int.
int parseVolumeNumber(std::string_view text);

// Reads the volume file at name (bounded by the probe timeout). Only a regular file is
// read, without blocking; anything else, or a file that cannot be opened, gives 0.
int readVolumeNumber(const std::string &name);

// Tests and reads the volume files at names in one hand-over to the worker, each look
// bounded by the probe timeout: for each, the number (as readVolumeNumber) when the file
// is readable (as doesFileExist), nothing when it is not or the read test did not end.
std::vector<std::optional<int>> readVolumeFiles(std::vector<std::string> names);

// The volume file's name, path + "/IM"; false when it would pass 255 characters.
bool volumeFileName(const char *path, std::string &name);

// The label of a loaded CD, "path  (Volume N)"; false when it would pass 255 characters.
bool volumeLabel(const char *path, int volume, std::string &label);
