/*
 * Writes a file in pieces, opening it at the first use. The first fault closes it and is kept:
 * later writes do nothing and close() returns it. close() must be the last call, since a write
 * after it would open the path anew and empty the file.
 */
#include "platform/headless/streamed_file.hpp"

#include <cerrno>
#include <cstring>

namespace platform {

StreamedFile::~StreamedFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool StreamedFile::open() {
  if (file_ != nullptr || !fault_.empty()) return file_ != nullptr;
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) fault(errno);
  return file_ != nullptr;
}

void StreamedFile::fault(int error) {
  if (fault_.empty()) fault_ = std::strerror(error);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void StreamedFile::write(std::string_view bytes) {
  if (!open()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) return fault(errno);
  written_ += bytes.size();
}

void StreamedFile::overwrite(std::size_t offset, std::string_view bytes) {
  if (!open()) return;
  // Returns to the end so that the next write appends again.
  if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0 ||
      std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
      std::fseek(file_, 0, SEEK_END) != 0) {
    fault(errno);
  }
}

std::string StreamedFile::close() {
  // With nothing written yet, this still creates an empty file.
  if (!open()) return fault_;
  const bool flushed = std::fflush(file_) == 0;
  const int error = errno;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!flushed) return std::strerror(error);
  if (!closed) return std::strerror(errno);
  return {};
}

}  // namespace platform
