// What the program believes of its look helper's replies: the answers allowed for each
// kind, and the reader of the lines as they come in pieces.
#include "drive/look_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;
using Answers = std::vector<std::string>;

// Pins down the rules of answerAllowed and ReplyReader, with literal text in place of a running
// helper. A reader is made for one kind, wants the line "ready" first and then hands out completed
// lines that are allowed, as long as there are no more of them than the caller says are
// unanswered. Anything else breaks it for good, and the take that breaks it returns no answers.
// The tests go from single lines through whole and split input to the ways of breaking, with
// feedInPieces cutting one text at many sizes.
TEST(LookProtocol, AnswersAllowedForEachKind)
{
    // Kind r takes just the single character 0 or 1. Kind v takes a lone dash or a signed 32-bit
    // number in its shortest decimal form: -7 passes, while 007, -0 and +1 are refused although
    // their values are in range. The kind x allows nothing.
    struct {
        char kind;
        // A view and not a C string, since two rows hold a NUL byte that must count as part of the
        // line: a 1 followed by NUL is refused, though 1 alone is allowed.
        std::string_view line;
        bool allowed;
    } cases[] = {
        {'r', "0", true},
        {'r', "1", true},
        {'r', "2", false},
        {'r', "-", false},
        {'r', "", false},
        {'r', "01", false},
        {'r', "1 ", false},
        {'r', " 1", false},
        {'r', "1\r", false},
        {'r', "+1", false},
        {'r', "ready", false},
        {'v', "-", true},
        {'v', "0", true},
        {'v', "1", true},
        {'v', "42", true},
        {'v', "-7", true},
        {'v', "2147483647", true},
        {'v', "-2147483648", true},
        {'v', "2147483648", false},
        {'v', "-2147483649", false},
        {'v', "99999999999", false},
        {'v', "007", false},
        {'v', "00", false},
        {'v', "-01", false},
        {'v', "-0", false},
        {'v', " 1", false},
        {'v', "1 ", false},
        {'v', "", false},
        {'v', "+1", false},
        {'v', "--1", false},
        {'v', "-+1", false},
        {'v', "1-", false},
        {'v', "--", false},
        {'v', "1\r", false},
        {'v', "0x10", false},
        {'v', "1e3", false},
        {'v', "\0"sv, false},
        {'v', "1\0"sv, false},
        {'x', "0", false},
        {'x', "-", false},
        {'x', "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(answerAllowed(c.kind, c.line), c.allowed) << "kind '" << c.kind << "', line \"" << c.line << '"';
}

// Feeds text to a fresh reader in pieces of at most `piece` bytes, each take told how many
// of the `expected` requests are still unanswered, as the program does.
struct Fed {
    Answers answers;
    bool ready, broken;
};

Fed feedInPieces(char kind, std::string_view text, std::size_t expected, std::size_t piece)
{
    ReplyReader reader(kind);
    Answers all;
    // The piece must be at least 1, or the loop would not advance; substr shortens the last piece
    // to what is left.
    for (std::size_t at = 0; at < text.size(); at += piece) {
        // The subtraction is unsigned, so it relies on the reader never returning more than it was
        // told to expect. With pieces of 8, the 16 bytes of the first split text make two takes:
        // the first is told 5 and returns one answer, the second is told 4 and returns four.
        Answers got = reader.take(text.substr(at, piece), expected - all.size());
        all.insert(all.end(), got.begin(), got.end());
    }
    return {all, reader.ready(), reader.broken()};
}

TEST(LookProtocol, ReadyThenAnswersInOrder)
{
    ReplyReader reader('v');
    EXPECT_FALSE(reader.ready());
    EXPECT_EQ(reader.take("ready\n12\n-\n-2147483648\n", 3), (Answers{"12", "-", "-2147483648"}));
    EXPECT_TRUE(reader.ready());
    EXPECT_FALSE(reader.broken());
}

TEST(LookProtocol, SplitReadsGiveTheSameAnswers)
{
    const std::string_view text = "ready\n1\n0\n1\n1\n0\n";
    // From single bytes up to the whole text at once, so cuts fall inside "ready", between an
    // answer and its newline, and between lines.
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
        Fed fed = feedInPieces('r', text, 5, piece);
        EXPECT_EQ(fed.answers, (Answers{"1", "0", "1", "1", "0"})) << "pieces of " << piece;
        EXPECT_TRUE(fed.ready) << "pieces of " << piece;
        EXPECT_FALSE(fed.broken) << "pieces of " << piece;
    }
    const std::string_view volumes = "ready\n2147483647\n-\n-12\n0\n";
    for (std::size_t piece = 1; piece <= volumes.size(); ++piece) {
        Fed fed = feedInPieces('v', volumes, 4, piece);
        EXPECT_EQ(fed.answers, (Answers{"2147483647", "-", "-12", "0"})) << "pieces of " << piece;
        EXPECT_FALSE(fed.broken) << "pieces of " << piece;
    }
}

TEST(LookProtocol, AnAnswerComesOutWhenItsLineEnds)
{
    ReplyReader reader('v');
    EXPECT_EQ(reader.take("rea", 2), Answers{});
    EXPECT_FALSE(reader.ready());
    // The greeting is completed and the start of a number is held back, since without its newline
    // -21474 could pass for a whole answer.
    EXPECT_EQ(reader.take("dy\n-21474", 2), Answers{});
    EXPECT_TRUE(reader.ready());
    EXPECT_EQ(reader.take("83648", 2), Answers{});
    EXPECT_FALSE(reader.broken());
    // One newline ends the number gathered over three takes, and the 5 after it waits for the next
    // take.
    EXPECT_EQ(reader.take("\n5", 2), Answers{"-2147483648"});
    EXPECT_EQ(reader.take("\n", 1), Answers{"5"});
    EXPECT_FALSE(reader.broken());
}

TEST(LookProtocol, AnEmptyTakeChangesNothing)
{
    ReplyReader reader('r');
    EXPECT_EQ(reader.take("", 1), Answers{});
    EXPECT_FALSE(reader.ready());
    EXPECT_FALSE(reader.broken());
    // The empty take before this must not count as an empty line, which would be a wrong greeting.
    EXPECT_EQ(reader.take("ready\n", 1), Answers{});
    EXPECT_EQ(reader.take("", 1), Answers{});
    EXPECT_TRUE(reader.ready());
    EXPECT_FALSE(reader.broken());
}

TEST(LookProtocol, GarbageFirstLineBreaks)
{
    for (std::string_view first : {"hello\n"sv, "Ready\n"sv, "ready \n"sv, "ready\r\n"sv, " ready\n"sv, "\n"sv,
                                   "readyready\n"sv}) {
        ReplyReader reader('r');
        // The 1 after the bad greeting would be a valid answer, but it must not come out either.
        EXPECT_EQ(reader.take(std::string(first) + "1\n", 1), Answers{}) << first;
        EXPECT_TRUE(reader.broken()) << first;
        EXPECT_FALSE(reader.ready()) << first;
    }
}

TEST(LookProtocol, AnAnswerBeforeReadyBreaks)
{
    ReplyReader reader('r');
    // The proper greeting that follows does not repair the wrong first line.
    EXPECT_EQ(reader.take("1\nready\n1\n", 2), Answers{});
    EXPECT_TRUE(reader.broken());
    EXPECT_FALSE(reader.ready());
}

TEST(LookProtocol, AnAnswerNotAllowedBreaksAndDropsItsTake)
{
    ReplyReader reader('v');
    EXPECT_EQ(reader.take("ready\n3\n", 3), Answers{"3"});
    // The 4 is allowed, but it shares its take with the refused -0 and is lost with it; the 3
    // returned earlier stands. Being broken does not take back ready.
    EXPECT_EQ(reader.take("4\n-0\n", 2), Answers{});
    EXPECT_TRUE(reader.broken());
    EXPECT_TRUE(reader.ready());
}

TEST(LookProtocol, TooManyAnswersBreak)
{
    ReplyReader reader('r');
    // Two answers for one open request: not even the first is returned.
    EXPECT_EQ(reader.take("ready\n1\n0\n", 1), Answers{});
    EXPECT_TRUE(reader.broken());

    // Counted against what is still unanswered at each take.
    ReplyReader split('r');
    EXPECT_EQ(split.take("ready\n1\n", 2), Answers{"1"});
    EXPECT_EQ(split.take("0\n", 1), Answers{"0"});
    EXPECT_FALSE(split.broken());
    EXPECT_EQ(split.take("1\n", 0), Answers{});
    EXPECT_TRUE(split.broken());

    ReplyReader none('v');
    // With no request open the greeting is still welcome; only an answer is one too many.
    EXPECT_EQ(none.take("ready\n", 0), Answers{});
    EXPECT_FALSE(none.broken());
    EXPECT_EQ(none.take("-\n", 0), Answers{});
    EXPECT_TRUE(none.broken());
}

TEST(LookProtocol, ALineLongerThanAnyAnswerBreaksBeforeItEnds)
{
    ReplyReader reader('v');
    EXPECT_EQ(reader.take("ready\n-2147483648", 2), Answers{});
    EXPECT_FALSE(reader.broken());  // the widest answer may still end here
    // The widest answer has 11 characters, so this twelfth one settles the matter without a
    // newline, and a line that never ends is not waited for.
    EXPECT_EQ(reader.take("0", 2), Answers{});
    EXPECT_TRUE(reader.broken());

    ReplyReader before('r');
    EXPECT_EQ(before.take("readyreadyready", 1), Answers{});
    EXPECT_TRUE(before.broken());
    EXPECT_FALSE(before.ready());
}

TEST(LookProtocol, ABrokenReaderStaysBroken)
{
    ReplyReader reader('r');
    EXPECT_EQ(reader.take("ready\n1\n", 3), Answers{"1"});
    EXPECT_EQ(reader.take("x\n", 2), Answers{});
    ASSERT_TRUE(reader.broken());
    // Valid answers, a fresh greeting and an empty take all leave the broken state as it is.
    EXPECT_EQ(reader.take("1\n0\n", 2), Answers{});
    EXPECT_EQ(reader.take("ready\n1\n", 2), Answers{});
    EXPECT_EQ(reader.take("", 2), Answers{});
    EXPECT_TRUE(reader.broken());
    EXPECT_TRUE(reader.ready());
}

TEST(LookProtocol, TheBreakDoesNotDependOnThePieces)
{
    const std::string_view text = "ready\n1\n0\n7\n1\n";
    const Answers before{"1", "0"};
    // The piece size decides how many answers escape before the 7: pieces of 10 return both,
    // pieces of 8 only the 1, and the whole text in one take none.
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
        Fed fed = feedInPieces('r', text, 4, piece);
        EXPECT_TRUE(fed.broken) << "pieces of " << piece;
        EXPECT_TRUE(fed.ready) << "pieces of " << piece;
        // Only answers that came in a take before the bad line's can have come out.
        EXPECT_LE(fed.answers.size(), 2u) << "pieces of " << piece;
        EXPECT_EQ(fed.answers, Answers(before.begin(), before.begin() + fed.answers.size()))
            << "pieces of " << piece;
    }
}

}  // namespace
