// What the program and its look helper (tools/tarnivo_look.cpp) say to each other. The
// program writes requests, each a kind letter, a path and a NUL; the helper first writes
// the line "ready", then one answer line per request, in order, as soon as its look has
// ended:
//   r PATH   the read test: "1" when the user may read PATH, else "0"
//   v NAME   a volume file: "-" when NAME cannot be read, else its number in decimal
// No X here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr char readRequest = 'r';
constexpr char volumeRequest = 'v';
constexpr std::string_view helperReadyLine = "ready";

// An answer the protocol allows for a request of kind: for 'r' "0" or "1"; for 'v' "-"
// or an int in plain decimal (no sign but a leading "-", no leading zero, no blank).
bool answerAllowed(char kind, std::string_view line);

// The program's reader of what one helper writes. take() hands it the bytes as they come
// and returns the answers they complete, in order; the helper broke the protocol (broken)
// when its first line is not "ready", when an answer is not one the protocol allows for
// kind, when it answers more than `expected` requests (those sent to it and not yet
// answered when take() is called), or when a line runs on past what any answer needs.
class ReplyReader {
public:
    explicit ReplyReader(char kind) : kind_(kind) {}
    std::vector<std::string> take(std::string_view bytes, std::size_t expected);
    bool ready() const { return ready_; }
    // The answers from here on are for requests of kind (a helper kept between operations
    // answers both kinds in turn).
    void expect(char kind) { kind_ = kind; }
    bool broken() const { return broken_; }

private:
    char kind_;
    bool ready_ = false;
    bool broken_ = false;
    std::string partial_;
};
