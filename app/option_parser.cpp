/*
 * Turns a command line into calls on a program's handlers. answer_command_line drops the program's
 * name and hands the words to parse_command_line, which goes from left to right, looks each option
 * up in the program's table, checks its value and calls its handler at once. Targets set before a
 * later error therefore keep their new values, and the request in the result tells whether the
 * program may run at all.
 */
#include "app/option_parser.hpp"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <stdexcept>

namespace app {
namespace {

// The whole text must be the number: from_chars stops at the first character that does not fit, so
// "5x" fails the test of the end, and a number too large for long long comes back as an error.
// Both ends of the range are allowed.
bool number_in(std::string_view text, const Range& range, long long& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return !text.empty() && error == std::errc{} && end == text.data() + text.size() && number >= range.least &&
         number <= range.most;
}

const OptionHandler& handler_of(std::span<const OptionHandler> handlers, const Option& option) {
  const auto found = std::find_if(handlers.begin(), handlers.end(),
                                  [&](const OptionHandler& handler) { return handler.name == option.name; });
  // A row added to the table without a handler: the program's fault, not its user's.
  if (found == handlers.end()) throw std::logic_error("no handler for " + std::string(option.name));
  return *found;
}

}  // namespace

// The handlers made here keep a reference to their target, which must outlive them and stay in
// place.
OptionHandler set_switch(std::string_view name, bool& target) {
  return {name, [&target](const OptionValue&) { target = true; }};
}

OptionHandler set_text(std::string_view name, std::string& target) {
  return {name, [&target](const OptionValue& value) { target = value.text; }};
}

// Appends, so that a repeated option keeps its values in the order given.
OptionHandler add_text(std::string_view name, std::vector<std::string>& target) {
  return {name, [&target](const OptionValue& value) { target.emplace_back(value.text); }};
}

std::string plain_wording(const Program& program, const UsageError& error) {
  switch (error.kind) {
    case UsageError::Kind::unknown_option:
      return unknown_option(program, error.argument);
    case UsageError::Kind::missing_value:
      return std::string(error.option->name) + " needs a value";
    case UsageError::Kind::bad_value:
      break;
  }
  return "bad value for " + std::string(error.option->name) + ": " + std::string(error.value);
}

ParsedCommandLine parse_command_line(const Program& program, std::span<const char* const> arguments,
                                     std::span<const OptionHandler> handlers, const Wording& wording) {
  using Request = ParsedCommandLine::Request;
  ParsedCommandLine parsed;
  // Clears the operands, so that a caller is not left with part of a list after an error.
  const auto refuse = [&](const UsageError& error) {
    parsed.request = Request::usage_error;
    parsed.problem = wording(program, error);
    parsed.operands.clear();
    return parsed;
  };
  const bool takes_operands = !program.operands.empty();
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Once "--" was seen, every further word is an operand, even one like "--x" or a second "--".
    // A word with a single dash is an operand in any case.
    if (takes_operands && (options_ended || !argument.starts_with("--"))) {
      parsed.operands.push_back(argument);
      continue;
    }
    if (takes_operands && argument == "--") {
      options_ended = true;
      continue;
    }
    const Option* option = find_option(program, argument);
    if (option == nullptr) return refuse({UsageError::Kind::unknown_option, argument, nullptr, {}});
    // Ends the parsing at once, so a bad word after --help goes unnoticed, while one before it is
    // still refused.
    if (argument == "--help" || argument == "--version") {
      parsed.request = argument == "--help" ? Request::help : Request::version;
      parsed.operands.clear();
      return parsed;
    }
    OptionValue value;
    if (!option->value.empty()) {
      // An empty word is no file name or address; as a number it is a bad one.
      const bool given = i + 1 < arguments.size() && (option->range || *arguments[i + 1] != '\0');
      // With an empty next word, an option without a range is refused here as missing its value,
      // while one with a range goes on to number_in and is refused as a bad value.
      if (!given) return refuse({UsageError::Kind::missing_value, argument, option, {}});
      value.text = arguments[++i];
      if (option->range && !number_in(value.text, *option->range, value.number)) {
        return refuse({UsageError::Kind::bad_value, argument, option, value.text});
      }
    }
    handler_of(handlers, *option).take(value);
  }
  return parsed;
}

std::optional<int> answer_command_line(const Program& program, int argc, char** argv,
                                       std::span<const OptionHandler> handlers,
                                       std::vector<std::string_view>* operands, const Wording& wording) {
  const char* const* words = argv;
  // The smaller of argc and 1 keeps the span valid, and empty, when argc is 0.
  const std::span<const char* const> arguments(words + std::min(argc, 1), words + argc);
  ParsedCommandLine parsed = parse_command_line(program, arguments, handlers, wording);
  switch (parsed.request) {
    case ParsedCommandLine::Request::run:
      // The operands are views into argv, so they are good for as long as argv is.
      if (operands != nullptr) *operands = std::move(parsed.operands);
      return std::nullopt;
    case ParsedCommandLine::Request::help:
      return print(program, usage_text(program));
    case ParsedCommandLine::Request::version:
      return print(program, version_text(program));
    case ParsedCommandLine::Request::usage_error:
      break;
  }
  std::cerr << usage_error_text(program, parsed.problem);
  return 2;
}

}  // namespace app
