// The eject command of an entry: local, or the remoteEject template for a remote drive.
#include "drive/remote_eject.h"
#include "text/display_text.h"
#include "text/text_format.h"


namespace {

constexpr std::size_t maxMessageLength = 255;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A message that names the path: compose(keep, more) formats it with the first keep
// bytes of the path followed by more. The whole path when the message fits in 255
// characters as shown, else as much as fits and "...".
template <typename Compose>
std::string fitPath(const std::string &path, Compose compose)
{
    // The whole path is tried first; keep is an int because compose hands it to "%.*s", whose
    // precision must be one.
    std::string text = compose(static_cast<int>(path.size()), "");
    std::size_t length = shownLength(text);
    if (length <= maxMessageLength) return text;
    // The 3 pays for the "...". A message of 300 with a path of 100, both as shown, gives over =
    // 48 and leaves room for 52.
    std::size_t over = length - maxMessageLength + 3, pathLength = shownLength(path);
    // Sizes are unsigned, so a path shorter than the excess must give 0 here, not a wrapped huge
    // value; the message then shows only "..." for it.
    std::size_t room = over < pathLength ? pathLength - over : 0;
    return compose(static_cast<int>(shownPrefix(path, room).size()), "...");
}

}  // namespace

std::optional<RemoteDrive> splitHostsPath(const std::string &path, const std::string &prefix)
{
    if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::size_t start = prefix.size();
    if (prefix.back() != '/') {
        // ejectCommand refuses the empty host, so the prefix directory is not ejected locally.
        if (path.size() == start) return RemoteDrive{};  // the prefix directory itself: no host
        if (path[start] != '/') return std::nullopt;     // "/hostsfoo" is not under "/hosts"
        ++start;
    }
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) return RemoteDrive{path.substr(start), "/"};
    // For "/hosts/vega/cdrom" under "/hosts", start is 7 and slash 11: host "vega", directory
    // "/cdrom".
    return RemoteDrive{path.substr(start, slash - start), "/" + path.substr(slash + 1)};
}

bool isPlainHostName(const std::string &host)
{
    if (host.empty() || host[0] == '-') return false;
    for (char c : host) {
        // Explicit ranges keep the answer independent of the locale and turn down each byte of a
        // non-ASCII letter.
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.';
        if (!plain) return false;
    }
    return true;
}

std::string shellQuote(const std::string &text)
{
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // \' and opens it again: it's becomes 'it'\''s'. Empty text still gives a word, ''.
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool expandRemoteEject(const std::string &templ, const RemoteDrive &drive, std::vector<std::string> &words)
{
    words.clear();
    std::string word;
    // Kept apart from word.empty(), so that a word whose replacement is empty still counts, while
    // runs of blanks add none.
    bool inWord = false;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        char c = templ[i];
        if (isBlank(c)) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c != '%') {
            word += c;
            continue;
        }
        // The ++i consumes the letter after "%"; a "%" at the very end yields NUL, which falls to
        // default.
        char next = i + 1 < templ.size() ? templ[++i] : '\0';
        switch (next) {
        // Replacements go straight into word and are not scanned again, so a blank or "%" in the
        // directory stays literal.
        case 'h': word += drive.host; break;
        case 'd': word += drive.directory; break;
        case 'q': word += shellQuote(drive.directory); break;
        case '%': word += '%'; break;
        default: words.clear(); return false;
        }
    }
    if (inWord) words.push_back(word);
    return true;
}

EjectCommand ejectCommand(const std::string &path, const char *hostsPrefix, const char *remoteEject)
{
    // "--": a mount point that begins with "-" is a path, not an option.
    EjectCommand local{"eject", {"--", path}, ""};
    const std::string templ = remoteEject ? remoteEject : "";
    // These blanks must match isBlank: a template that passes then has at least one word, which
    // words.front() below relies on.
    if (templ.find_first_not_of(" \t") == std::string::npos) return local;
    std::optional<RemoteDrive> drive = splitHostsPath(path, hostsPrefix ? hostsPrefix : "");
    if (!drive) return local;

    EjectCommand remote;
    // Checked before expansion, since %h inserts the host unquoted.
    if (!isPlainHostName(drive->host)) {
        remote.refusal = fitPath(path, [&](int keep, const char *more) {
            return formatText("Not ejected: the host in %.*s%s is not a plain host name (letters, digits, - and .)",
                              keep, path.c_str(), more);
        });
        return remote;
    }
    std::vector<std::string> words;
    if (!expandRemoteEject(templ, *drive, words)) {
        remote.refusal = fitPath(path, [&](int keep, const char *more) {
            return formatText("Not ejected: %.*s%s, as the remoteEject resource holds a %% that is not %%h, %%d, %%q "
                              "or %%%%",
                              keep, path.c_str(), more);
        });
        return remote;
    }
    remote.program = words.front();
    remote.args.assign(words.begin() + 1, words.end());
    return remote;
}
