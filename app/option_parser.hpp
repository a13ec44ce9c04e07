#pragma once
// The one parser of the three programs' command lines, driven by their
// option tables: a program names what each of its options does, and the
// parser checks values, words usage errors and answers --help and --version
// alike for all three.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"

namespace app {

// An option's value: its text and, for an option with a range, its number.
struct OptionValue {
  std::string_view text;
  long long number = 0;
};

// What a program does with one of its options (a switch gets an empty value).
struct OptionHandler {
  std::string_view name;
  std::function<void(const OptionValue&)> take;
};

// Handlers for the usual kinds of option; `scale` multiplies a number (minutes to milliseconds).
OptionHandler set_switch(std::string_view name, bool& target);
OptionHandler set_text(std::string_view name, std::string& target);
OptionHandler add_text(std::string_view name, std::vector<std::string>& target);  // a repeatable option
template <class Integer>
OptionHandler set_number(std::string_view name, Integer& target, long long scale = 1) {
  return {name, [&target, scale](const OptionValue& value) { target = static_cast<Integer>(value.number * scale); }};
}

// A usage error as the parser found it, before a program words it.
struct UsageError {
  enum class Kind { unknown_option, missing_value, bad_value } kind;
  std::string_view argument;      // the option as given ("--volume=5", "--bogus")
  const Option* option = nullptr;  // the option, unless unknown
  std::string_view value;          // the bad value
};

// "unknown option --bogus", "--seats needs a value", "bad value for --seats: 99".
std::string plain_wording(const Program& program, const UsageError& error);

// How a program words its usage errors (the problem; usage_error_text adds the rest).
using Wording = std::function<std::string(const Program&, const UsageError&)>;

struct ParsedCommandLine {
  enum class Request { run, help, version, usage_error } request = Request::run;
  std::string problem;                   // with usage_error: worded, without the hint to --help
  std::vector<std::string_view> operands;  // for a program with operands, in their order
};

// Goes through `arguments` (argv without the program's name), calling each
// option's handler in turn; stops at the first usage error, --help or
// --version. A program with operands takes "--" as the end of its options and
// every other word not starting with "--" as an operand.
ParsedCommandLine parse_command_line(const Program& program, std::span<const char* const> arguments,
                                     std::span<const OptionHandler> handlers, const Wording& wording = plain_wording);

// As above, and answers what needs no run: prints help or the version (0, or 1
// on a write error), or the usage error on standard error (2). Nothing, to run.
std::optional<int> answer_command_line(const Program& program, int argc, char** argv,
                                       std::span<const OptionHandler> handlers,
                                       std::vector<std::string_view>* operands = nullptr,
                                       const Wording& wording = plain_wording);

}  // namespace app
