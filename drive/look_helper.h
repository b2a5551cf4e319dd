// Looks run by the look helper (tools/tarnivo_look.cpp): read tests and volume files.
#pragma once

#include "drive/child_engine.h"
#include "drive/look_protocol.h"

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

// Looks of one kind (readRequest, volumeRequest) for one operation. They go in order to
// one helper, which answers each as soon as it has ended; when a helper has been on one
// look for longer than a stall, the looks behind it go to a fresh helper, so a dead path
// holds up no other. A look's bound counts from the moment a helper that has said it is
// ready started it; a look past its bound has no answer, and its helper is killed.
//
// Once keepHelper() has been called, the helper that is left with nothing to do when an
// operation's looks are over is kept running for the next one, which hands it its looks
// as it would to a fresh one (each look is asked anew); one that is stuck, has died, broke
// its word or was started for another program is not used again.
class HelperLooks {
public:
    enum class State {
        queued,
        answered,
        noAnswer,      // it did not end within its bound (or its path is still stuck)
        notLooked,     // the list had no room left for it
        couldNotLook,  // no helper could be had, or the helper broke its protocol: reason()
    };

    // entryRoom: for read tests at loading, how many paths the list can still take; no
    // look starts for a path that could not become an entry (one that reads, or does not
    // answer, takes room). -1: no such limit.
    HelperLooks(Operation &op, char kind, Bound bound, int entryRoom = -1);
    ~HelperLooks();
    HelperLooks(const HelperLooks &) = delete;
    HelperLooks &operator=(const HelperLooks &) = delete;

    // Looks the program makes on its own, which no user is waiting for: what their helpers
    // write to their standard error goes nowhere, not to the program's own, and they never
    // take the kept helper nor keep theirs (a command never waits behind them).
    void quiet()
    {
        helperErrors_ = Stream::dropped;
        mayKeep_ = false;
    }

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
    const std::string &reason(std::size_t i) const { return looks_[i].reply; }
    // How many helpers it has started.
    std::size_t helpersStarted() const { return helpers_.size(); }

    // Runs the looks to their end on their own (no other children to wait for).
    void run();

    // From now on a helper is kept between operations (the window is up); one is started
    // at once when the helpers have done nothing wrong so far, so that the first look of
    // a command starts none. Its start is told to no one: should it fail, the first look
    // starts one of its own.
    static void keepHelper();
    // True while a helper is kept (it may have died since).
    static bool helperKept();

private:
    struct Look {
        std::string path, owner;  // owner: "" when it is the path itself
        State state = State::queued;
        const void *helper = nullptr;  // the helper it was last sent to, while it waits there
        std::string reply;             // the answer, or why it could not be looked at
    };
    struct Helper {
        Child *child = nullptr;
        ReplyReader replies;
        std::deque<std::size_t> sent;  // written to it and not answered, in order
        Clock::time_point given;       // when these looks started it or took it over
        Clock::time_point since;       // when the look at sent.front() started (once ready)
        int budget = -1;               // "1"s it may still give; -1 none
        bool stopping = false;         // told to stop after the answer under way
        bool gone = false;
        explicit Helper(char kind) : replies(kind) {}
    };

    Helper *startHelper();  // null when the list has no room, or no helper could be had
    struct Kept;
    static Kept &kept();
    Helper *takeKeptHelper();
    bool keepable(const Helper &h) const;
    void listen(Helper &h);
    void readAnswers(Helper &h, std::string_view bytes);
    void helperEnded(Helper &h);
    void fail(Helper &h, const std::string &why);
    void resolve(std::size_t i, State state, std::string reply);
    void abandon(Helper &h);
    void requeueBehind(Helper &h, bool includingFront);
    void steal(Helper &h);
    int roomLeft() const;
    bool underWay(const Helper &h) const;
    const std::string &ownerOf(std::size_t i) const { return looks_[i].owner.empty() ? looks_[i].path : looks_[i].owner; }
    void forget(Helper &h);

    Operation &op_;
    char kind_;
    Bound bound_;
    int entryRoom_;
    std::vector<Look> looks_;
    std::deque<std::size_t> queue_;  // not yet sent, in order
    std::vector<std::unique_ptr<Helper>> helpers_;
    std::size_t unresolved_ = 0;
    std::size_t takesRoom_ = 0;  // looks that answered "1" or did not answer
    std::string cannotStart_;    // why no helper could be had
    Stream helperErrors_ = Stream::relayed;
    bool mayKeep_ = true;
};
