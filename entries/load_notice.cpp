// The texts that tell the user a path did not answer within the probe timeout.
#include "entries/load_notice.h"
#include "text/text_format.h"
#include "probe.h"

namespace {
constexpr std::size_t messageLimit = 255;
}

std::string notAnsweringText(const char *path)
{
    return formatText("%s did not answer within %d seconds, so nothing was changed", path, probeTimeout());
}

std::string keptPathsNotice(const std::vector<std::string> &paths, int seconds)
{
    if (paths.empty()) return "";
    std::string text = paths.size() == 1
                           ? formatText("This path did not answer within %d seconds and was kept in the list:", seconds)
                           : formatText("%zu paths did not answer within %d seconds and were kept in the list:",
                                        paths.size(), seconds);
    std::size_t named = 0;
    for (const std::string &p : paths) {
        std::size_t rest = paths.size() - named - 1;
        std::string more = rest > 0 ? formatText(" and %zu more", rest) : std::string();
        std::string name = (named == 0 ? " " : ", ") + p;
        if (text.size() + name.size() + more.size() > messageLimit) break;
        text += name;
        ++named;
    }
    if (named == 0) {
        text.pop_back();  // no name fits: the sentence ends at "list"
        return text;
    }
    if (named < paths.size()) text += formatText(" and %zu more", paths.size() - named);
    return text;
}
