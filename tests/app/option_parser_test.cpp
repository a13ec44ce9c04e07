/*
 * Pins down how the command-line parser treats switches, values, numbers, operands and a table
 * without handlers. Most tests pass a list of words through one helper, then look at the request,
 * the problem text and the settings that the handlers filled. Two programs share the option table
 * and differ only in declaring operands, which decides whether a plain word is accepted or is an
 * error.
 */
#include "app/option_parser.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Request = app::ParsedCommandLine::Request;

// An empty second field makes a switch; a name there means that the next word is the value. The
// range includes both ends and applies to the number as typed, before any scaling.
constexpr std::array kOptions = {
    app::Option{"--quiet", "", "a switch"},
    app::Option{"--name", "NAME", "a text"},
    app::Option{"--tag", "TAG", "repeatable"},
    app::Option{"--count", "N", "a number", app::Range{-2, 5}},
    app::Option{"--help", "", "help"},
    app::Option{"--version", "", "version"},
};
constexpr app::Program kWithOperands{"tool", "[--] [WORD...]", "", kOptions};
constexpr app::Program kWithoutOperands{"tool", "", "", kOptions};

struct Settings {
  bool quiet = false;
  std::string name;
  std::vector<std::string> tags;
  long long count = 0;
};

struct Parse {
  app::ParsedCommandLine parsed;
  Settings settings;
};

// The operands come back as string views while `words` ends with this call, so callers pass
// literals, which outlive the result.
Parse parse(const app::Program& program, std::vector<const char*> words) {
  Parse result;
  Settings& s = result.settings;
  // --help and --version have no handler here: the parser answers them itself through the request.
  const std::array handlers = {app::set_switch("--quiet", s.quiet), app::set_text("--name", s.name),
                               app::add_text("--tag", s.tags), app::set_number("--count", s.count, 10)};
  result.parsed = app::parse_command_line(program, words, handlers);
  return result;
}

// Both ends of the range are taken, and "-2" is read as a value although it starts with a dash.
// The last count, 5, is multiplied by the handler's 10 and gives 50.
TEST(OptionParserTest, TakesSwitchesValuesRepeatedValuesAndNumbersInTheirRange) {
  const Parse run = parse(kWithoutOperands, {"--tag", "a", "--count", "-2", "--name", "x", "--quiet", "--tag", "b",
                                             "--name", "y", "--count", "5"});
  ASSERT_EQ(run.parsed.request, Request::run) << run.parsed.problem;
  EXPECT_TRUE(run.settings.quiet);
  EXPECT_EQ(run.settings.name, "y");  // the last one counts
  EXPECT_EQ(run.settings.count, 50);  // scaled
  EXPECT_EQ(run.settings.tags, (std::vector<std::string>{"a", "b"}));
}

TEST(OptionParserTest, UsageErrorsAreNamedAndStopTheParse) {
  struct Case {
    std::vector<const char*> words;
    std::string problem;
  };
  // An equals sign earns a hint only on an option that takes a value; on a switch the whole word
  // is unknown. An empty text counts as missing, an empty number as bad. 6 and -3 lie just outside
  // the range, and the twenty nines exceed a long long. The row ending in --help shows that an
  // earlier error wins.
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-q"}, "unknown option -q"},
      {{"--count=3"}, "--count takes its value as the next argument: --count 3"},
      {{"--quiet=yes"}, "unknown option --quiet=yes"},
      {{"--name"}, "--name needs a value"},
      {{"--name", ""}, "--name needs a value"},
      {{"--count"}, "--count needs a value"},
      {{"--count", ""}, "bad value for --count: "},
      {{"--count", "6"}, "bad value for --count: 6"},
      {{"--count", "-3"}, "bad value for --count: -3"},
      {{"--count", "+1"}, "bad value for --count: +1"},
      {{"--count", "1x"}, "bad value for --count: 1x"},
      {{"--count", " 1"}, "bad value for --count:  1"},
      {{"--count", "99999999999999999999"}, "bad value for --count: 99999999999999999999"},
      {{"--quiet", "--bogus", "--help"}, "unknown option --bogus"},
      {{"word"}, "unknown option word"},
      {{"--"}, "unknown option --"},
  };
  for (const Case& c : cases) {
    const Parse run = parse(kWithoutOperands, c.words);
    EXPECT_EQ(run.parsed.request, Request::usage_error) << c.problem;
    EXPECT_EQ(run.parsed.problem, c.problem);
  }
}

TEST(OptionParserTest, HelpAndVersionAnswerWhereTheyStand) {
  // The first answer ends the parse, so the unknown --bogus behind it is never reported.
  EXPECT_EQ(parse(kWithoutOperands, {"--quiet", "--help", "--bogus"}).parsed.request, Request::help);
  EXPECT_EQ(parse(kWithoutOperands, {"--version", "--help"}).parsed.request, Request::version);
  EXPECT_EQ(parse(kWithoutOperands, {"--name", "--help"}).settings.name, "--help");  // a value, not the option
}

TEST(OptionParserTest, OperandsStandAmongTheOptionsAndAllFollowADoubleDash) {
  const Parse run = parse(kWithOperands, {"a", "--quiet", "-b", "--", "--name", "--", "c"});
  ASSERT_EQ(run.parsed.request, Request::run) << run.parsed.problem;
  EXPECT_TRUE(run.settings.quiet);
  EXPECT_EQ(run.settings.name, "");
  // Only the first double dash disappears; the second is an operand like the words around it. "-b"
  // is an operand too, whereas an unknown word with two dashes, as below, remains an error.
  EXPECT_EQ(run.parsed.operands, (std::vector<std::string_view>{"a", "-b", "--name", "--", "c"}));
  EXPECT_EQ(parse(kWithOperands, {"a", "--bogus"}).parsed.request, Request::usage_error);
}

// Calls the parser directly because the helper always supplies handlers. The user's word is valid
// here, so the fault is thrown rather than returned as a usage error.
TEST(OptionParserTest, ATableRowWithoutAHandlerIsTheProgramsFault) {
  const std::array<app::OptionHandler, 0> none{};
  const std::vector<const char*> words = {"--quiet"};
  EXPECT_THROW(app::parse_command_line(kWithoutOperands, words, none), std::logic_error);
}

}  // namespace
