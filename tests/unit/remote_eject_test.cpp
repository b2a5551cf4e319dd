// The eject command of a remote drive: splitting a hosts path, the host-name check, the
// template and its quoting, checked against a real POSIX shell on the "remote" side.
#include "unit_support.h"

#include "drive/remote_eject.h"
#include "probe.h"
#include "text/display_text.h"

#include <sys/wait.h>

#include <vector>

using unit::ScopedEnv;
using unit::TempDir;
using unit::readFile;
using unit::writeFile;

namespace {

using Words = std::vector<std::string>;

// Checks how a path under a hosts prefix becomes an eject command, first step by step (splitting
// off the host, judging its name, expanding the template) and then whole through ejectCommand,
// which yields either a program with arguments or a refusal text. The quoting is tested by running
// the expanded words in real shells, where a small script named eject records its arguments for
// splitNul to take apart. show turns a split into text, so that "none", no split at all, stays
// distinct from "[][]", a split with both parts empty.
std::string show(const std::optional<RemoteDrive> &d)
{
    return d ? "[" + d->host + "][" + d->directory + "]" : "none";
}

// Each part must end in a NUL, as the recording script writes them: "--\0/cdrom\0" gives "--" and
// "/cdrom". Text after the last NUL is dropped. Blanks and newlines inside an argument survive,
// which splitting at either would not allow.
Words splitNul(const std::string &text)
{
    Words parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\0') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

}  // namespace

TEST(SplitHostsPath, HostIsTheComponentAfterThePrefixAndTheRestTheDirectory)
{
    // The prefix matches with or without its final slash, but only at the end of a component, so
    // /hostsfoo is not under /hosts. An empty host still counts as a split; ejectCommand refuses
    // it later, as the /hosts//cdrom case further down shows.
    struct Case {
        const char *path, *prefix, *expected;
    } cases[] = {
        {"/hosts/vega/cdrom",         "/hosts/", "[vega][/cdrom]"},
        {"/hosts/vega/cdrom",         "/hosts",  "[vega][/cdrom]"},
        {"/hosts/vega/cd/rom/",       "/hosts/", "[vega][/cd/rom/]"},
        {"/hosts/vega",               "/hosts/", "[vega][/]"},
        {"/hosts/vega/",              "/hosts/", "[vega][/]"},
        {"/hosts/vega//cdrom",        "/hosts/", "[vega][//cdrom]"},
        {"/hosts//cdrom",             "/hosts/", "[][/cdrom]"},
        {"/hosts/",                   "/hosts/", "[][/]"},
        {"/hosts",                    "/hosts",  "[][]"},
        {"/hosts",                    "/hosts/", "none"},
        {"/hostsfoo/vega/cdrom",      "/hosts",  "none"},
        {"/net/vega/cdrom",           "/hosts/", "none"},
        {"/cdrom",                    "/hosts/", "none"},
        {"hosts/vega/cdrom",          "/hosts/", "none"},
        {"/hosts/vega/cdrom",         "",        "none"},
        {"/net/vega/cdrom",           "/net/",   "[vega][/cdrom]"},
        {"/hosts/vega/cd rom; $(x)",  "/hosts/", "[vega][/cd rom; $(x)]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(show(splitHostsPath(c.path, c.prefix)), c.expected) << c.path << " under " << c.prefix;
}

TEST(IsPlainHostName, LettersDigitsDashAndDotNotLeadingDash)
{
    for (const char *good : {"vega", "VEGA", "vega-2", "vega.example.org", "10.0.0.7", "a", "x-", "v."})
        EXPECT_TRUE(isPlainHostName(good)) << good;
    // A name with a leading dash could be read by ssh as an option instead of a host. User names,
    // ports and bracketed addresses are refused too, since only letters, digits, dash and dot may
    // appear.
    for (const char *bad : {"", "-vega", "-oProxyCommand=x", "ve ga", "vega;x", "user@vega", "vega:22", "$(x)",
                            "ve\tga", "v\xc3\xa9ga", "[::1]", "vega/x", "*"})
        EXPECT_FALSE(isPlainHostName(bad)) << bad;
}

TEST(ExpandRemoteEject, SplitsAtBlanksAndReplacesInsideTheWord)
{
    // The blank in the directory shows that the template is split into words before the values go
    // in: %d stays one word, "/cd rom". Pairs are read from left to right, so %%%h is a literal %
    // followed by the host.
    RemoteDrive vega{"vega", "/cd rom"};
    struct Case {
        const char *templ;
        Words expected;
    } cases[] = {
        {"ssh %h eject -- %q",            {"ssh", "vega", "eject", "--", "'/cd rom'"}},
        {"rsh %h eject %d",               {"rsh", "vega", "eject", "/cd rom"}},
        {"  helper\t\t%h:%d   --x=%q  ",  {"helper", "vega:/cd rom", "--x='/cd rom'"}},
        {"echo 100%% %%h %%%h",           {"echo", "100%", "%h", "%vega"}},
        {"%h%d%q",                        {"vega/cd rom'/cd rom'"}},
        {"eject",                         {"eject"}},
    };
    for (const Case &c : cases) {
        Words words;
        EXPECT_TRUE(expandRemoteEject(c.templ, vega, words)) << c.templ;
        EXPECT_EQ(words, c.expected) << c.templ;
    }
    for (const char *bad : {"ssh %h eject %x", "ssh %h eject %", "ssh %H eject %q", "eject % q"}) {
        // Starts filled, to show that a failed expansion empties the list and leaves no partial
        // command behind.
        Words words{"left over"};
        EXPECT_FALSE(expandRemoteEject(bad, vega, words)) << bad;
        EXPECT_TRUE(words.empty()) << bad;
    }
}

// Whatever a directory holds, the local words of the command stay the same, the remote
// shell runs the same command, and eject gets the directory as its one argument after "--":
// the "remote" side here is sh -c (and bash -c) with the words after the host joined by
// blanks, as ssh hands them over, and a stand-in eject first on PATH that records its
// arguments.
TEST(ExpandRemoteEject, NoCharacterOfADirectoryChangesTheRemoteCommand)
{
    TempDir tmp;
    std::string bin = tmp / "bin", log = tmp / "args", work = tmp / "work";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(work);
    // printf repeats its format for every argument, so each one is written with a NUL after it,
    // even when it holds a newline.
    writeFile(bin + "/eject", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$ARGS_LOG\"\n");
    // Without the execute bit the PATH search would pass over this script and could reach a real
    // eject.
    ASSERT_EQ(chmod((bin + "/eject").c_str(), 0755), 0);
    // The old PATH stays behind bin because the shell must still find touch; otherwise an injected
    // "touch pwned" would fail and leave no trace to detect.
    ScopedEnv path("PATH", bin + ":" + std::getenv("PATH"));
    ScopedEnv argsLog("ARGS_LOG", log);

    // Quotes, expansions, separators, globs, redirections and outer blanks, each of which a shell
    // would act on if it were unquoted. "/%h%q%%" shows that a directory's own percent signs are
    // not expanded again.
    const std::string hostile[] = {
        "/cdrom",          "/cd rom",       "/it's",           "/'",             "/''",
        "/'\\''",          "/$(touch pwned)", "/`touch pwned`", "/a;touch pwned", "/a && touch pwned",
        "/a|touch pwned",  "/*",            "/-rf",            "/--",            "/$HOME",
        "/${IFS}x",        "/a\"b\"",       "/back\\slash",    "/new\nline",     "/tab\there",
        "/~",              "/a>pwned",      "/!x",             "/#x",            "/%h%q%%",
        "/\xc3\xa9t\xc3\xa9", "/  two  blanks  ",
    };
    std::vector<std::string> shells{"/bin/sh"};
    if (access("/bin/bash", X_OK) == 0) shells.push_back("/bin/bash");
    const std::string templ = "ssh -o BatchMode=yes -o ConnectTimeout=5 %h eject -- %q";
    const Words local{"ssh", "-o", "BatchMode=yes", "-o", "ConnectTimeout=5", "vega"};

    // The injected commands name pwned without a path, so the shells must run in the directory
    // where the check below looks for it.
    ASSERT_EQ(chdir(work.c_str()), 0);
    for (const std::string &dir : hostile) {
        Words words;
        ASSERT_TRUE(expandRemoteEject(templ, {"vega", dir}, words)) << dir;
        // Six local words plus eject, "--" and the quoted directory make nine. This has to hold
        // before the iterator arithmetic on the next line, which would run past the end of a
        // shorter list.
        ASSERT_EQ(words.size(), local.size() + 3) << dir;
        EXPECT_EQ(Words(words.begin(), words.begin() + local.size()), local) << dir;
        std::string remoteCommand;
        for (std::size_t i = local.size(); i < words.size(); ++i)
            remoteCommand += (remoteCommand.empty() ? "" : " ") + words[i];
        for (const std::string &shell : shells) {
            // Removes the record of the previous run, so that a shell that never reaches eject
            // cannot pass on old arguments.
            std::filesystem::remove(log);
            int status = doSystem(shell, {"-c", remoteCommand});
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shell << " -c " << remoteCommand;
            EXPECT_EQ(splitNul(readFile(log)), (Words{"--", dir})) << shell << " -c " << remoteCommand;
        }
        EXPECT_FALSE(std::filesystem::exists(work + "/pwned")) << dir;

        // Run directly, without a shell, %d is the directory as one word, unchanged.
        ASSERT_TRUE(expandRemoteEject("rsh %h eject %d", {"vega", dir}, words)) << dir;
        // words still held the nine words of the ssh command before this call, so the match with
        // exactly four also shows that expansion replaces the list and does not append to it.
        EXPECT_EQ(words, (Words{"rsh", "vega", "eject", dir}));
    }
    // Moves out of the temporary directory, so that later tests in this process do not start
    // inside it.
    ASSERT_EQ(chdir("/"), 0);
}

TEST(EjectCommand, LocalUnlessATemplateIsSetAndThePathIsUnderThePrefix)
{
    const char *templ = "ssh %h eject -- %q";
    struct Case {
        // A null, empty or blank template means the local eject, and so does an empty prefix or a
        // path outside it. The "--" keeps a path such as -dash from being taken as an option.
        const char *path, *prefix, *templ;
        Words command;
    } cases[] = {
        {"/hosts/vega/cdrom", "/hosts/", "",        {"eject", "--", "/hosts/vega/cdrom"}},
        {"/hosts/vega/cdrom", "/hosts/", " \t ",    {"eject", "--", "/hosts/vega/cdrom"}},
        {"/hosts/vega/cdrom", "/hosts/", nullptr,   {"eject", "--", "/hosts/vega/cdrom"}},
        {"/cdrom",            "/hosts/", templ,     {"eject", "--", "/cdrom"}},
        {"-dash",             "/hosts/", templ,     {"eject", "--", "-dash"}},
        {"/hosts/vega/cdrom", "",        templ,     {"eject", "--", "/hosts/vega/cdrom"}},
        {"/hosts/vega/cdrom", "/hosts/", templ,     {"ssh", "vega", "eject", "--", "'/cdrom'"}},
        {"/net/vega/cd",      "/net",    templ,     {"ssh", "vega", "eject", "--", "'/cd'"}},
    };
    for (const Case &c : cases) {
        EjectCommand e = ejectCommand(c.path, c.prefix, c.templ);
        EXPECT_EQ(e.refusal, "") << c.path;
        // Program and arguments are joined into one list, so a word on the wrong side of a wrong
        // split of the command would still be compared in order.
        Words got{e.program};
        got.insert(got.end(), e.args.begin(), e.args.end());
        EXPECT_EQ(got, c.command) << c.path << " under " << c.prefix;
    }
}

TEST(EjectCommand, RefusesABadHostOrTemplateWithAMessageOfAtMost255Characters)
{
    struct Case {
        std::string path;
        const char *templ;
        std::string message;
    } cases[] = {
        {"/hosts/-oProxyCommand=x/cdrom", "ssh %h eject -- %q",
         "Not ejected: the host in /hosts/-oProxyCommand=x/cdrom is not a plain host name (letters, digits, - and .)"},
        {"/hosts/a;b/cdrom", "ssh %h eject -- %q",
         "Not ejected: the host in /hosts/a;b/cdrom is not a plain host name (letters, digits, - and .)"},
        {"/hosts//cdrom", "ssh %h eject -- %q",
         "Not ejected: the host in /hosts//cdrom is not a plain host name (letters, digits, - and .)"},
        {"/hosts/vega/cdrom", "ssh %h eject -- %Q",
         "Not ejected: /hosts/vega/cdrom, as the remoteEject resource holds a % that is not %h, %d, %q or %%"},
    };
    for (const Case &c : cases) {
        EjectCommand e = ejectCommand(c.path, "/hosts/", c.templ);
        EXPECT_EQ(e.refusal, c.message);
        EXPECT_EQ(e.program, "") << "nothing is run";
    }

    // The host -x is refused for its dash. The fixed text takes 25 + 52 characters, which leaves
    // 178 of 255 for the path: 175 of its own and the three dots.
    const std::string longPath = "/hosts/-x/" + std::string(245, 'd');
    ASSERT_EQ(longPath.size(), 255u);
    EjectCommand e = ejectCommand(longPath, "/hosts/", "ssh %h eject %q");
    EXPECT_EQ(e.refusal.size(), 255u);
    EXPECT_EQ(e.refusal.rfind("Not ejected: the host in /hosts/-x/ddd", 0), 0u) << e.refusal;
    EXPECT_NE(e.refusal.find("d... is not a plain host name (letters, digits, - and .)"), std::string::npos)
        << e.refusal;
    // The host is plain here, so the unknown %z causes the refusal, and the path is cut to suit
    // that message's own fixed text.
    e = ejectCommand("/hosts/vega/" + std::string(243, 'd'), "/hosts/", "ssh %h eject %z");
    EXPECT_EQ(e.refusal.size(), 255u);
    EXPECT_NE(e.refusal.find("d..., as the remoteEject resource"), std::string::npos) << e.refusal;

    // Counted as shown: each byte that shows as \xHH takes four characters.
    e = ejectCommand("/hosts/-x/" + std::string(100, '\xe9'), "/hosts/", "ssh %h eject %q");
    // Of the 175 characters left for the path, "/hosts/-x/" takes 10. The other 165 hold 41 whole
    // escapes of four, 164 characters, so the message shows as 254 and no escape is split.
    EXPECT_EQ(e.refusal, "Not ejected: the host in /hosts/-x/" + std::string(41, '\xe9') +
                             "... is not a plain host name (letters, digits, - and .)");
    EXPECT_LE(displayText(e.refusal).size(), 255u);
}
