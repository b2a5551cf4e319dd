// Reading the volume file of a loaded CD and making its label.
#include "drive/volume_file.h"
#include "drive/volume_read.h"
#include "text/text_format.h"
#include "probe.h"

int parseVolumeNumber(std::string_view text) { return parseVolumeText(text.data(), text.size()); }

int readVolumeFile(const std::string &name) { return readVolumeFileAt(name.c_str()); }

bool volumeFileName(const char *path, std::string &name)
{
    return formatBounded(name, 255, "%s/IM", path);
}

bool volumeLabel(const char *path, int volume, std::string &label)
{
    return formatBounded(label, 255, "%s  (Volume %1d)", path, volume);
}
