#pragma once
// What a stream of ours hands to the stream below, type-erased: the handler
// as an any_completion_handler, the buffers as up to kCount buffers by value.
// Beast's operations then compile the lower stream's operations once each,
// not once per handler type of theirs: most of the compile time of the files
// that use Beast.
#include <array>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <utility>

namespace platform::net {

// The erased handler is bound to the stream's executor, which every handler
// of these streams has: Boost 1.81's erased executor cannot be posted to.
template <class Signature>
using ErasedHandler =
    boost::asio::executor_binder<boost::asio::any_completion_handler<Signature>, boost::asio::any_io_executor>;
using Transferred = ErasedHandler<void(boost::system::error_code, std::size_t)>;
using TornDown = ErasedHandler<void(boost::system::error_code)>;

template <class Signature, class Handler>
ErasedHandler<Signature> erased(const boost::asio::any_io_executor& executor, Handler&& handler) {
  return boost::asio::bind_executor(executor, boost::asio::any_completion_handler<Signature>(
                                                  std::forward<Handler>(handler)));
}

// The first kCount buffers of a sequence: a read or write of some bytes may leave the rest for the next one.
template <class Buffer>
class BufferParts {
 public:
  static constexpr std::size_t kCount = 16;
  using value_type = Buffer;
  using const_iterator = const Buffer*;

  template <class Buffers>
  explicit BufferParts(const Buffers& buffers) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers) && count_ < kCount; ++it) {
      parts_[count_++] = Buffer(*it);
    }
  }
  const Buffer* begin() const noexcept { return parts_.data(); }
  const Buffer* end() const noexcept { return parts_.data() + count_; }

 private:
  std::array<Buffer, kCount> parts_{};
  std::size_t count_ = 0;
};

// async_read_some and async_write_some of `stream` for any token, through its
// read_some and write_some, which take BufferParts and a Transferred.
template <class Stream, class Buffers, class Token>
auto async_read_erased(Stream& stream, const Buffers& buffers, Token&& token) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
      [&stream](auto handler, const Buffers& parts) {
        stream.read_some(BufferParts<boost::asio::mutable_buffer>(parts),
                         erased<void(boost::system::error_code, std::size_t)>(stream.get_executor(),
                                                                              std::move(handler)));
      },
      token, buffers);
}
template <class Stream, class Buffers, class Token>
auto async_write_erased(Stream& stream, const Buffers& buffers, Token&& token) {
  return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
      [&stream](auto handler, const Buffers& parts) {
        stream.write_some(BufferParts<boost::asio::const_buffer>(parts),
                          erased<void(boost::system::error_code, std::size_t)>(stream.get_executor(),
                                                                               std::move(handler)));
      },
      token, buffers);
}

// A stream's async_read_some and async_write_some, as Beast calls them, through
// the `read_some` and `write_some` of `Stream`, which derives from this.
template <class Stream>
class ErasedOperations {
 public:
  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return async_read_erased(static_cast<Stream&>(*this), buffers, std::forward<Token>(token));
  }
  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return async_write_erased(static_cast<Stream&>(*this), buffers, std::forward<Token>(token));
  }
};

}  // namespace platform::net
