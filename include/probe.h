// Looking at entry paths and running platform programs; no X here. Every look runs in a
// child process and is bounded by the probe timeout, so a dead network mount can hold up
// neither the window nor the program's end.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Results of isEmptyDir.
constexpr int probeEmptyDir = 1;
constexpr int probeNonEmptyDir = 0;
constexpr int probeNotADir = -1;

// What the read test of a path found.
enum class ReadAnswer {
    yes,        // the user may read it
    no,         // it cannot be read (or does not exist)
    noAnswer,   // the look did not end within the probe timeout: no proof either way
    notLooked,  // loading only: the list had no room left for it, so nobody looked
    couldNotLook,  // the look itself could not be made (no helper, descriptor or process,
                   // or a helper that broke its protocol): no proof either way
};

// The read test (access with R_OK), bounded; why, when it could not look.
ReadAnswer readTest(const std::string &path, std::string *failure = nullptr);

// 1 when the user may read path, 0 otherwise or when the look does not answer.
int doesFileExist(const char *path);

// Loading the list: the read test of every path, as many at once as the list has room for
// entries (room), each with its own bound. A path that reads or does not answer takes
// room; once no room is left, later paths get no look (notLooked). failures, when given,
// gets why for each path that could not be looked at ("" for the others).
std::vector<ReadAnswer> readTests(const std::vector<std::string> &paths, int room,
                                  std::vector<std::string> *failures = nullptr);

// The same read tests, started now and their answers taken later: the start-up starts
// those of the list before it builds its window, so that they run meanwhile. A bound
// counts, as for readTests, from when the program sees the helper ready: at the latest
// from when the answers are taken.
class ReadTestsUnderWay {
public:
    ReadTestsUnderWay(const std::vector<std::string> &paths, int room);
    ~ReadTestsUnderWay();  // looks not yet answered are given up
    ReadTestsUnderWay(const ReadTestsUnderWay &) = delete;
    ReadTestsUnderWay &operator=(const ReadTestsUnderWay &) = delete;
    // Waits for every look to end; as readTests gives them.
    std::vector<ReadAnswer> answers(std::vector<std::string> *failures = nullptr);

private:
    struct Looks;
    Looks *looks_;
};

// The listings of the drives the list is likely to hold, started with its read tests
// before the window is built, so that they run meanwhile. What they print (their errors
// included) is held: handOver gives the next lookAtDrives the listings of the paths that
// became entries, which it uses instead of starting new ones (each still bounded from its
// own start); the others, and any that lookAtDrives does not use, are killed without a
// word, as are all of them when this goes away before handOver.
class ListingsUnderWay {
public:
    explicit ListingsUnderWay(const std::vector<std::string> &paths);
    ~ListingsUnderWay();
    ListingsUnderWay(const ListingsUnderWay &) = delete;
    ListingsUnderWay &operator=(const ListingsUnderWay &) = delete;
    void handOver(const std::vector<std::string> &entries);

    struct Listings;

private:
    Listings *listings_;
};

// From now on the look helper is kept running between commands, and one is started now
// (the window is up and the list's read tests are answered): a command's looks then start
// no helper. Each look is still asked anew.
void keepLookHelper();

// A drive as its long listing and its volume file show it.
struct DriveState {
    int kind = probeNotADir;     // 1 empty directory, 0 non-empty directory, -1 not a directory
    bool answered = true;        // false: the listing did not end within the bound, or could
                                 // not be made (kind is -1)
    std::string failure;         // why the listing could not be made; "" when it was
    std::optional<int> volume;   // a loaded CD's volume number, when its IM file could be read
    std::string volumeFailure;   // why its IM file could not be looked at; "" when it could
};

// Lists every path at once, and with volumes reads the volume file of each loaded one as
// soon as its listing has said so; the probe timeout bounds each look. A path whose earlier
// look is still stuck gets no new one: it is not answered at once; so is a path listed in
// unanswered, one that has just not answered another look of the same operation.
// onDrive, when given, is told each drive's state as soon as it is whole, in the order the
// answers come, from within the wait.
using DriveShown = std::function<void(std::size_t index, const DriveState &state)>;
std::vector<DriveState> lookAtDrives(const std::vector<std::string> &paths, bool volumes,
                                     const std::vector<std::string> &unanswered = {},
                                     const DriveShown &onDrive = nullptr);

// The listing of one path, bounded.
DriveState lookAtDrive(const std::string &path);

// 1 empty directory, 0 non-empty directory, -1 not a directory (or no answer).
int isEmptyDir(const char *path);

// Runs program with args, without a shell, with the program's own standard descriptors,
// and waits for it to end (the warning window). A bare name is looked up in PATH. Returns
// the wait status, or -1 when the program cannot be started.
int doSystem(const std::string &program, const std::vector<std::string> &args);
