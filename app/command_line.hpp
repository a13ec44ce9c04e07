#pragma once
// The one description of each program's command line: --help prints it, and
// at build time the man pages' option lists and the bash completions are
// made from it, so the three cannot drift apart.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

// The whole numbers an option's value may be, both ends included.
struct Range {
  long long least;
  long long most;
};

struct Option {
  std::string_view name;   // "--window"
  std::string_view value;  // the value's name ("FILE"), or empty for a switch
  std::string_view help;   // one line
  std::optional<Range> range = {};  // for a value that is a whole number
};

struct Program {
  std::string_view name;
  std::string_view operands;  // after the options, e.g. "[--] [EVENT...]"
  std::string_view summary;   // one line: what the program does
  std::span<const Option> options;
  std::string_view exit_statuses = {};  // a line for --help, when the statuses say more than success and failure
};

extern const Program kFlammikorn;
extern const Program kReplay;
extern const Program kRelay;

// The option `arg` names, or null.
const Option* find_option(const Program& program, std::string_view arg);

// "usage: ..." and one line per option, as --help prints it.
std::string usage_text(const Program& program);
// "flammikorn 1.0.0"
std::string version_text(const Program& program);
// What is wrong with `arg`, which names no option: "unknown option ARG", or
// for "--volume=50" that the value follows as an argument of its own.
std::string unknown_option(const Program& program, std::string_view arg);
// A usage error as GNU tools give it: "PROGRAM: PROBLEM" and where to find help.
std::string usage_error_text(const Program& program, std::string_view problem);
// Writes `text` (help or the version) to standard output: 0, or 1 with the
// reason on standard error when it cannot be written (a full disk, a closed pipe).
int print(const Program& program, std::string_view text);
// The options as the entries of a man page's OPTIONS section.
std::string man_options(const Program& program);
// A bash completion script for the program; `operand_words` are offered for
// its operands (where an operand can be any file, none are).
std::string bash_completion(const Program& program, std::span<const std::string> operand_words = {});

}  // namespace app
