// Looks run by the look helper (tools/tarnivo_look.cpp): read tests and volume files.
#pragma once

#include "drive/look_wait.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where the look helper is; set at start-up (beside the executable or where an install
// puts it) and by tests that run the core without the program.
void setLookHelperProgram(const std::string &program);
const std::string &lookHelperProgram();

// Looks of one kind ('r' read test, 'v' volume file) for one operation. They go in order
// to one helper, which answers each as soon as it has ended; when a helper has been on one
// look for longer than a stall, the looks behind it go to a fresh helper, so a dead path
// holds up no other. A look ends with its answer, or without one when its bound (from the
// moment it started) or the operation's deadline passes; its helper is then abandoned.
class HelperLooks {
public:
    enum class State { queued, answered, noAnswer, notLooked };

    // entryRoom: for read tests at loading, how many paths the list can still take; no
    // look starts for a path that could not become an entry (one that reads, or does not
    // answer, takes room). -1: no such limit.
    HelperLooks(LookWait &wait, char kind, int boundSeconds, Deadline deadline, int entryRoom = -1);
    ~HelperLooks();
    HelperLooks(const HelperLooks &) = delete;
    HelperLooks &operator=(const HelperLooks &) = delete;

    // Queues a look at path; owner is the entry path it serves (for lookPending).
    std::size_t add(const std::string &path, const std::string &owner);
    // Starts helpers, hands queued looks on, and ends looks whose time is up. Call it
    // after every round of the wait.
    void pump();
    bool finished() const { return unresolved_ == 0; }
    // When pump must run next at the latest.
    Deadline nextTimer() const;

    State state(std::size_t i) const { return looks_[i].state; }
    const std::string &reply(std::size_t i) const { return looks_[i].reply; }

    // Runs the looks to their end on their own (no other children to wait for).
    void run();

private:
    struct Look {
        std::string path, owner;  // owner: "" when it is the path itself
        State state = State::queued;
        const void *helper = nullptr;  // the helper it was last sent to, while it waits there
        std::string reply;
    };
    struct Helper {
        Child child;
        std::deque<std::size_t> sent;  // written to it and not answered, in order
        std::string output;            // requests, written up to `written`
        std::size_t written = 0;
        std::string answers;           // a partial answer line
        Clock::time_point since;       // when the look at sent.front() started
        int budget = -1;               // "1"s it may still give; -1 none
        bool stopping = false;         // told to stop after the look under way
        std::optional<Clock::time_point> readAt;  // its answers are left to gather until then
        bool gone = false;
    };

    Helper *startHelper();  // null when none can be started, or the list has no room
    void feed(Helper &h);
    void readAnswers(Helper &h);
    void helperEnded(Helper &h, bool deliberately);
    void resolve(std::size_t i, State state, std::string reply);
    void abandon(Helper &h);
    void requeueBehind(Helper &h, bool includingFront);
    void steal(Helper &h);
    int roomLeft() const;
    const std::string &ownerOf(std::size_t i) const { return looks_[i].owner.empty() ? looks_[i].path : looks_[i].owner; }
    void forget(Helper &h);

    LookWait &wait_;
    char kind_;
    std::optional<Clock::duration> bound_;
    Deadline deadline_;
    int entryRoom_;
    std::vector<Look> looks_;
    std::deque<std::size_t> queue_;  // not yet sent, in order
    std::vector<std::unique_ptr<Helper>> helpers_;
    std::size_t unresolved_ = 0;
    std::size_t takesRoom_ = 0;  // looks that answered "1" or did not answer
    bool cannotStart_ = false;
};
