#pragma once
// A library opened at run time, so that a program maps it only once it needs
// it, and the table of its functions the program calls, filled once.
#include <string>
#include <utility>

namespace platform {

// An opened library; the first failure (not there, or a function missing) is
// kept in error(). It stays loaded for the rest of the run.
class RuntimeLibrary {
 public:
  explicit RuntimeLibrary(const char* file);

  // Sets `function` to the library's `name`, null when it lacks it.
  template <typename Function>
  void resolve(Function*& function, const char* name) {
    function = reinterpret_cast<Function*>(symbol(name));
  }

  bool opened() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

 private:
  void* symbol(const char* name);

  void* handle_ = nullptr;
  std::string error_;
};

// A table of functions and why it could not be filled.
template <typename Table>
class LoadedTable {
 public:
  // Opens `file` and has `fill(library, table)` resolve the table's functions.
  template <typename Fill>
  LoadedTable(const char* file, Fill&& fill) {
    RuntimeLibrary library(file);
    if (library.opened()) std::forward<Fill>(fill)(library, table_);
    error_ = library.error();
  }

  // The table when all of it was found; otherwise null, with the reason in `error`.
  const Table* get(std::string& error) const {
    if (error_.empty()) return &table_;
    error = error_;
    return nullptr;
  }

  // The table, whether or not it is complete.
  const Table& table() const { return table_; }

 private:
  Table table_;
  std::string error_;
};

}  // namespace platform
