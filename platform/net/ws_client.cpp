#include "platform/net/ws_connection.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <array>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "platform/net/buffer_parts.hpp"
#include "platform/net/message.hpp"

namespace platform::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The relay's stream, with TLS or without, as one type whose reads, writes
// and teardown reach the layer below type-erased: Beast's WebSocket code is
// compiled once, not once per kind of stream.
class EitherStream : public ErasedOperations<EitherStream> {
 public:
  using next_layer_type = beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;
  using TlsStream = beast::ssl_stream<beast::tcp_stream>;

  EitherStream(asio::io_context& io, ssl::context& tls, bool secure) : tls_(io, tls), secure_(secure) {}
  executor_type get_executor() noexcept { return tls_.get_executor(); }
  next_layer_type& next_layer() noexcept { return tls_.next_layer(); }
  const next_layer_type& next_layer() const noexcept { return tls_.next_layer(); }
  TlsStream& tls() noexcept { return tls_; }
  bool secure() const noexcept { return secure_; }

  template <class Token>
  friend void async_teardown(beast::role_type role, EitherStream& stream, Token&& token) {
    stream.teardown(role, erased<void(beast::error_code)>(stream.get_executor(), std::forward<Token>(token)));
  }

  void read_some(const BufferParts<asio::mutable_buffer>& parts, Transferred done) {
    if (secure_) return tls_.async_read_some(parts, std::move(done));
    tls_.next_layer().async_read_some(parts, std::move(done));
  }
  void write_some(const BufferParts<asio::const_buffer>& parts, Transferred done) {
    if (secure_) return tls_.async_write_some(parts, std::move(done));
    tls_.next_layer().async_write_some(parts, std::move(done));
  }

 private:
  void teardown(beast::role_type role, TornDown done) {
    if (secure_) return beast::async_teardown(role, tls_, std::move(done));
    beast::async_teardown(role, tls_.next_layer(), std::move(done));
  }

  TlsStream tls_;
  bool secure_;
};

// Without permessage-deflate, which neither end offers: its code is not compiled.
using Stream = websocket::stream<EitherStream, false>;

// Messages from other threads on their way to the client's thread. Giving
// one takes no heap (the game's thread gives them while rounds are played):
// it is copied into a fixed slot, and a byte through a pipe wakes the
// client's thread, which takes them all. Only when more wait than there are
// slots do the rest wait on the heap.
class Outbox {
 public:
  explicit Outbox(asio::io_context& io) : reader_(io) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for the connection's thread");
    reader_.assign(ends[0]);
    writer_ = ends[1];
  }
  ~Outbox() { ::close(writer_); }
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // From any thread.
  void give(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (stopped_) return;  // nobody reads the pipe any more: a write would raise SIGPIPE
    if (count_ < slots_.size() && spilled_.empty() && text.size() <= kMaxMessageBytes) {
      MessageText& slot = slots_[(first_ + count_++) % slots_.size()];
      slot.clear();
      slot.append(text);
    } else {
      spilled_.emplace_back(text);
    }
    if (woken_) return;
    woken_ = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(writer_, &byte, 1);  // a full pipe wakes the thread anyway
  }

  // On the client's thread: `take` gets every message given, in order, each time the thread wakes.
  void watch(std::function<void(std::deque<std::string>&)> take) {
    take_ = std::move(take);
    read_wake();
  }
  // On the client's thread: hands over what waits and stops watching.
  void stop() {
    drain(true);
    beast::error_code ignored;
    reader_.close(ignored);
  }

 private:
  void read_wake() {
    reader_.async_read_some(asio::buffer(wake_bytes_), [this](const beast::error_code& ec, std::size_t) {
      if (ec) return;
      drain();
      read_wake();
    });
  }

  void drain(bool last = false) {
    std::deque<std::string> taken;
    {
      std::lock_guard lock(mutex_);
      woken_ = false;
      stopped_ = last;
      for (; count_ > 0; --count_, first_ = (first_ + 1) % slots_.size()) taken.emplace_back(slots_[first_].view());
      for (std::string& text : spilled_) taken.push_back(std::move(text));
      spilled_.clear();
    }
    if (!taken.empty() && take_) take_(taken);
  }

  asio::posix::stream_descriptor reader_;
  int writer_ = -1;
  std::array<char, 64> wake_bytes_{};
  std::function<void(std::deque<std::string>&)> take_;
  std::mutex mutex_;
  std::array<MessageText, WsClient::kRoomForMessages> slots_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::deque<std::string> spilled_;
  bool woken_ = false;
  bool stopped_ = false;
};

// One connection over a plain or a TLS stream, all of it on the client's own thread.
class Connection final : public WsClient::Impl {
 public:
  Connection(WsClient::Listener& listener, bool secure)
      : listener_(listener), tls_(ssl::context::tls_client), ws_(make(secure)) {}

  void start(const WsUrl& url, std::chrono::milliseconds timeout,
             std::function<void(std::optional<std::string>)> done) noexcept override {
    done_ = std::move(done);
    try {
      begin(url, timeout);
    } catch (const std::exception& e) {
      failed_start(e.what());  // the thread never started: told here
    }
  }

  void send(std::string_view text) noexcept override { outbox_.give(text); }

  void shut() noexcept override {
    asio::post(io_, [this] {
      outbox_.stop();  // what was given before goes out first
      closing_ = true;
      work_.reset();
      write_next();
    });
  }

 private:
  void begin(const WsUrl& url, std::chrono::milliseconds timeout) {
    url_ = url;
    beast::get_lowest_layer(ws_).expires_after(timeout);
    resolver_.async_resolve(url_.host, url_.port, [this, timeout](const beast::error_code& ec, tcp::resolver::results_type found) {
      if (ec) return failed_start(ec.message());
      beast::get_lowest_layer(ws_).async_connect(found, [this, timeout](const beast::error_code& e, const tcp::endpoint&) {
        if (e) return failed_start(e.message());
        secure(timeout);
      });
    });
    outbox_.watch([this](std::deque<std::string>& taken) {
      for (std::string& text : taken) queue_.push_back(std::move(text));
      write_next();
    });
    work_.emplace(io_.get_executor());
    thread = std::thread([this] {
      try {
        io_.run();
      } catch (const std::exception& e) {
        lost(e.what());
      }
    });
  }

  Stream make(bool secure) {
    if (secure) {
      tls_.set_default_verify_paths();
      tls_.set_verify_mode(ssl::verify_peer);
    }
    return Stream(io_, tls_, secure);
  }

  // The TLS handshake, checking the relay's certificate and name, where there is TLS.
  void secure(std::chrono::milliseconds timeout) {
    if (ws_.next_layer().secure()) {
      auto& tls = ws_.next_layer().tls();
      if (!SSL_set_tlsext_host_name(tls.native_handle(), url_.host.c_str())) {
        return failed_start("TLS: bad host name");
      }
      tls.set_verify_callback(ssl::host_name_verification(url_.host));
      tls.async_handshake(ssl::stream_base::client, [this, timeout](const beast::error_code& ec) {
        if (ec) return failed_start("TLS: " + ec.message());
        upgrade(timeout);
      });
    } else {
      upgrade(timeout);
    }
  }

  void upgrade(std::chrono::milliseconds timeout) {
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
    timeouts.handshake_timeout = timeout;
    ws_.set_option(timeouts);
    ws_.read_message_max(4096);
    const bool default_port = url_.port == (ws_.next_layer().secure() ? "443" : "80");
    ws_.async_handshake(default_port ? url_.host : url_.host + ":" + url_.port, url_.path,
                        [this](const beast::error_code& ec) {
                          if (ec) return failed_start(ec.message());
                          ready_ = true;
                          done_(std::nullopt);
                          read();
                          write_next();
                        });
  }

  void read() {
    ws_.async_read(buffer_, [this](const beast::error_code& ec, std::size_t) {
      if (ec) return lost(ec == websocket::error::closed ? "the relay closed the connection" : ec.message());
      const std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      listener_.on_message(text);
      read();
    });
  }

  // A start given up by close() says nothing.
  void failed_start(const std::string& reason) {
    const bool told = !over_ && !closing_;
    over_ = true;
    if (told) done_(reason);
  }

  void write_next() {
    if (!ready_ && !over_ && closing_) {
      // Closed before the handshake was done: nothing to say goodbye on.
      beast::error_code ignored;
      resolver_.cancel();
      beast::get_lowest_layer(ws_).socket().close(ignored);
      return;
    }
    if (writing_ || over_ || !ready_) return;
    if (queue_.empty()) {
      // The messages given before close() went out first; now the close handshake.
      if (closing_) {
        writing_ = true;
        ws_.async_close(websocket::close_code::normal, [this](const beast::error_code&) { lost("closed"); });
      }
      return;
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()), [this](const beast::error_code& ec, std::size_t) {
      writing_ = false;
      if (ec) return lost(ec.message());
      queue_.pop_front();
      write_next();
    });
  }

  void lost(const std::string& reason) {
    if (over_) return;
    over_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    if (!closing_) listener_.on_lost(reason);
  }

  WsClient::Listener& listener_;
  asio::io_context io_{1};
  ssl::context tls_;
  tcp::resolver resolver_{io_};
  Stream ws_;
  WsUrl url_;
  std::function<void(std::optional<std::string>)> done_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  Outbox outbox_{io_};
  bool writing_ = false;
  bool ready_ = false;  // the handshake is done
  bool over_ = false;
  bool closing_ = false;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) WsClient::Impl* flammikorn_ws_connection(
    bool tls, WsClient::Listener& listener, char* reason, std::size_t size) noexcept {
  try {
    return new Connection(listener, tls);
  } catch (const std::exception& e) {
    if (size > 0) std::snprintf(reason, size, "%s", e.what());
    return nullptr;
  }
}

}  // namespace platform::net
