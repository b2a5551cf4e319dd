// Fuzzes the reading of what a look helper writes: over any bytes, cut into take() calls
// of any sizes, ReplyReader is ready once the first line "ready" has come, believes the
// answer lines after it up to the first one it may not, breaks as soon as the bytes it has
// show the helper out of line and stays broken, and the cuts change nothing but when the
// answers come out.
//
// The input: a byte for the kind, a byte for how many requests were sent, a byte k and k
// piece lengths for the cuts, then the bytes the helper writes.
#include "drive/look_protocol.h"
#include "fuzz_check.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The longest line the helper may ever write: the ready line or the widest int.
const std::size_t longestLine = std::max(std::string_view("ready").size(), std::to_string(INT_MIN).size());

// What the helper may answer, by the rule of its answers: a read test says "0" or "1"; a
// volume says "-", or an int exactly as the shortest decimal writing of its value reads
// (so no sign but "-", no leading zero, no "-0", nothing around it).
bool allowedAnswer(char kind, std::string_view line)
{
    if (kind == 'r') return line == "0" || line == "1";
    if (kind != 'v') return false;
    if (line == "-") return true;
    long long value = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc() || end != line.data() + line.size()) return false;
    if (value < INT_MIN || value > INT_MAX) return false;
    return std::to_string(value) == line;
}

struct Answer {
    std::string text;
    std::size_t complete;  // the bytes of the stream it takes to have the whole line
};

// How the whole stream reads, worked out from its lines alone.
struct Reading {
    bool readyLine = false;         // the first line is "ready"
    std::size_t readyAt = 0;        // the bytes it takes to have that line
    std::vector<Answer> answers;    // the allowed answers before any fault
    bool broken = false;
    std::size_t brokenAt = 0;       // the bytes it takes to see the fault
};

Reading readStream(char kind, std::string_view stream, std::size_t expected)
{
    Reading r;
    std::size_t start = 0;
    bool first = true;
    while (start < stream.size()) {
        std::size_t newline = stream.find('\n', start);
        bool complete = newline != std::string_view::npos;
        std::string_view line = stream.substr(start, complete ? newline - start : std::string_view::npos);
        // A line longer than any the helper may write is a fault once one byte too many of
        // it has come, whether or not its end ever comes.
        std::size_t overlongAt = line.size() > longestLine ? start + longestLine + 1 : 0;
        if (!complete) {
            if (overlongAt) {
                r.broken = true;
                r.brokenAt = overlongAt;
            }
            break;
        }
        std::size_t seenAt = newline + 1;
        bool fault;
        if (first) {
            fault = line != "ready";
            if (!fault) {
                r.readyLine = true;
                r.readyAt = seenAt;
            }
            first = false;
        } else {
            fault = r.answers.size() == expected || !allowedAnswer(kind, line);
            if (!fault) r.answers.push_back({std::string(line), seenAt});
        }
        if (fault) {
            r.broken = true;
            r.brokenAt = overlongAt ? overlongAt : seenAt;
            break;
        }
        start = seenAt;
    }
    return r;
}

// Feeds the stream to a reader in pieces of the given lengths, over and over (a zero is an
// empty take), as the caller does: each take() is told how many requests are still
// unanswered. Checks each take against the reading of the whole stream.
std::vector<std::string> feed(char kind, std::string_view stream, std::size_t expected,
                              const std::vector<std::size_t> &pieces, const Reading &reading)
{
    ReplyReader reader(kind);
    std::vector<std::string> got;
    std::size_t at = 0, step = 0;
    bool brokeHere = false;
    while (at < stream.size()) {
        std::size_t length = std::min(pieces[step++ % pieces.size()], stream.size() - at);
        std::size_t before = at;
        at += length;
        bool wasBroken = reader.broken();
        std::size_t unanswered = expected - got.size();
        std::vector<std::string> answers = reader.take(stream.substr(before, length), unanswered);
        FUZZ_CHECK(answers.size() <= unanswered, "%zu answers to %zu requests", answers.size(), unanswered);

        bool shouldBeReady = reading.readyLine && at >= reading.readyAt;
        FUZZ_CHECK(reader.ready() == shouldBeReady, "ready %d after %zu bytes, the lines say %d", reader.ready(), at,
                   shouldBeReady);
        bool shouldBeBroken = reading.broken && at >= reading.brokenAt;
        FUZZ_CHECK(reader.broken() == shouldBeBroken, "broken %d after %zu bytes, the lines say %d", reader.broken(),
                   at, shouldBeBroken);
        if (wasBroken) FUZZ_CHECK(answers.empty(), "%zu answers from a broken reader", answers.size());
        if (reader.broken()) {
            // The take that sees the fault gives nothing; the ones before gave what they had.
            FUZZ_CHECK(answers.empty(), "%zu answers from the take that broke", answers.size());
            if (!wasBroken) brokeHere = true;
        } else {
            // Every answer whose line has now come in full, and no other.
            std::size_t due = 0;
            for (const Answer &a : reading.answers)
                if (a.complete <= at) ++due;
            FUZZ_CHECK(got.size() + answers.size() == due, "%zu answers after %zu bytes, %zu lines complete",
                       got.size() + answers.size(), at, due);
        }
        got.insert(got.end(), answers.begin(), answers.end());
    }
    FUZZ_CHECK(reader.broken() == reading.broken, "broken %d at the end, the lines say %d", reader.broken(),
               reading.broken);
    FUZZ_CHECK(brokeHere == reading.broken, "the break was not seen by a take of its own");

    // Once broken, nothing more is believed, not even a right start.
    if (reader.broken()) {
        std::vector<std::string> after = reader.take("ready\n1\n0\n-\n", 10);
        FUZZ_CHECK(after.empty() && reader.broken(), "a broken reader answered again");
    }
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    std::string_view input(reinterpret_cast<const char *>(bytes), size);
    auto next = [&input]() -> unsigned char {
        if (input.empty()) return 0;
        unsigned char c = static_cast<unsigned char>(input[0]);
        input.remove_prefix(1);
        return c;
    };
    unsigned char kindByte = next();
    char kind = kindByte == 'r' || kindByte == 'v' ? static_cast<char>(kindByte) : (kindByte & 1 ? 'v' : 'r');
    std::size_t expected = next() % 17;
    std::size_t cuts = next() % 9;
    std::vector<std::size_t> pieces;
    std::size_t sum = 0;
    for (std::size_t i = 0; i < cuts; ++i) {
        pieces.push_back(next() % 24);
        sum += pieces.back();
    }
    if (sum == 0) pieces.push_back(7);
    std::string_view stream = input;

    // The rule of the answers, on every line the stream holds and on the tail.
    for (std::size_t start = 0; start <= stream.size();) {
        std::size_t newline = stream.find('\n', start);
        std::string_view line = stream.substr(start, newline == std::string_view::npos ? newline : newline - start);
        for (char k : {'r', 'v'})
            FUZZ_CHECK(answerAllowed(k, line) == allowedAnswer(k, line), "answerAllowed('%c', \"%.*s\") is %d", k,
                       static_cast<int>(line.size()), line.data(), answerAllowed(k, line));
        FUZZ_CHECK(!answerAllowed('x', line), "an answer allowed for no kind");
        if (newline == std::string_view::npos) break;
        start = newline + 1;
    }

    Reading reading = readStream(kind, stream, expected);
    std::vector<std::string> good;
    for (const Answer &a : reading.answers) good.push_back(a.text);

    std::vector<std::string> whole = feed(kind, stream, expected, {stream.size() ? stream.size() : 1}, reading);
    std::vector<std::string> byByte = feed(kind, stream, expected, {1}, reading);
    std::vector<std::string> chosen = feed(kind, stream, expected, pieces, reading);
    if (!reading.broken) {
        FUZZ_CHECK(whole == good, "%zu answers in one take, %zu lines", whole.size(), good.size());
        FUZZ_CHECK(byByte == good, "%zu answers byte by byte, %zu lines", byByte.size(), good.size());
        FUZZ_CHECK(chosen == good, "%zu answers in pieces, %zu lines", chosen.size(), good.size());
    } else {
        FUZZ_CHECK(whole.empty(), "%zu answers from one take that broke", whole.size());
        // Byte by byte, every answer before the fault has come out by the time it is seen.
        FUZZ_CHECK(byByte == good, "%zu answers byte by byte before the break, %zu lines", byByte.size(),
                   good.size());
    }
    return 0;
}
