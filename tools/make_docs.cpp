// Build-time documentation maker: writes a man page from its template, with
// the options section made from the program's command-line description, or
// the program's bash completion.
//
//   make_docs man PROGRAM TEMPLATE OUTPUT     (@OPTIONS@ and @VERSION@ are filled in)
//   make_docs completion PROGRAM OUTPUT
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.hpp"
#include "app/version.hpp"
#include "console/keys.hpp"

namespace {

const app::Program* program_named(std::string_view name) {
  for (const app::Program* program : {&app::kFlammikorn, &app::kReplay, &app::kRelay}) {
    if (program->name == name) return program;
  }
  return nullptr;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

bool write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view kind = argc > 1 ? argv[1] : "";
  const app::Program* program = argc > 2 ? program_named(argv[2]) : nullptr;
  if (program == nullptr || !((kind == "man" && argc == 5) || (kind == "completion" && argc == 4))) {
    std::cerr << "usage: make_docs man PROGRAM TEMPLATE OUTPUT | make_docs completion PROGRAM OUTPUT\n";
    return 2;
  }
  std::string text;
  if (kind == "man") {
    std::ifstream in(argv[3], std::ios::binary);
    std::ostringstream page;
    page << in.rdbuf();
    if (!in) {
      std::cerr << "make_docs: cannot read " << argv[3] << "\n";
      return 1;
    }
    text = page.str();
    replace_all(text, "@OPTIONS@\n", app::man_options(*program));
    replace_all(text, "@VERSION@", app::kVersion);
  } else {
    // The replay tool's events: the keys without a character of their own, and shots.
    std::vector<std::string> events;
    if (!program->operands.empty()) {
      events = console::named_keys();
      events.emplace_back("shot:");
    }
    text = app::bash_completion(*program, events);
  }
  const char* output = argv[argc - 1];
  if (!write(output, text)) {
    std::cerr << "make_docs: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
