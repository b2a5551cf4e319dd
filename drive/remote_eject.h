// The eject command of an entry: a local eject, or a command template run for a drive in
// another machine (a path under the hosts prefix, /hosts/vega/cdrom). No X here.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A drive in another machine: its host and the directory on that host.
struct RemoteDrive {
    std::string host;
    std::string directory;
};

// The host and the directory of a path under prefix: the component after the prefix is
// the host, "/" and the rest the directory on it ("/hosts/vega/cdrom" under "/hosts/" is
// vega and "/cdrom"). A prefix without a final "/" is a directory all the same. Nothing
// for a path outside the prefix, and for every path when the prefix is empty.
std::optional<RemoteDrive> splitHostsPath(const std::string &path, const std::string &prefix);

// A plain host name: letters, digits, "-" and ".", not empty, not beginning with "-".
bool isPlainHostName(const std::string &host);

// text as one word for a POSIX shell: in single quotes, each ' written as '\''.
std::string shellQuote(const std::string &text);

// The words of the remoteEject template for drive: split at blanks (spaces and tabs),
// then in each word %h becomes the host, %d the directory, %q the directory quoted for a
// POSIX shell, %% a "%"; a replacement never splits its word. False, with words left
// empty, when a "%" is followed by anything else (or by nothing).
bool expandRemoteEject(const std::string &templ, const RemoteDrive &drive, std::vector<std::string> &words);

// What Eject runs for path: the program and its arguments, or a refusal to tell the user
// (then nothing is run). With an empty or blank template, or a path outside the prefix,
// it is the local "eject -- path".
struct EjectCommand {
    std::string program;
    std::vector<std::string> args;
    std::string refusal;
};
EjectCommand ejectCommand(const std::string &path, const char *hostsPrefix, const char *remoteEject);
