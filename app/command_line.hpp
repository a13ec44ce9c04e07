#pragma once
// The one description of each program's command line: --help prints it, and
// at build time the man pages' option lists and the bash completions are
// made from it, so the three cannot drift apart.
#include <span>
#include <string>
#include <string_view>

namespace app {

struct Option {
  std::string_view name;   // "--window"
  std::string_view value;  // the value's name ("FILE"), or empty for a switch
  std::string_view help;   // one line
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
// The options as the entries of a man page's OPTIONS section.
std::string man_options(const Program& program);
// A bash completion script for the program.
std::string bash_completion(const Program& program);

}  // namespace app
