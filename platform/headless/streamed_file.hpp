#pragma once
// A file written piece by piece while a session runs, so that no output
// holds the whole session. It is made at the first write; after a fault it
// takes nothing more and keeps the first fault to tell.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class StreamedFile {
 public:
  explicit StreamedFile(std::string path) : path_(std::move(path)) {}
  ~StreamedFile();
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;

  void write(std::string_view bytes);
  // Writes `bytes` again at `offset` (a header whose sizes are known only at
  // the end); the file must be one that can seek.
  void overwrite(std::size_t offset, std::string_view bytes);
  std::size_t size() const { return written_; }
  // Ends the file: why it could not be written whole, or an empty string.
  std::string close();

 private:
  bool open();
  void fault(int error);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::size_t written_ = 0;
  std::string fault_;
};

}  // namespace platform
