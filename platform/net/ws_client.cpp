#include "platform/net/ws_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct WsClient::Impl {
  explicit Impl(Listener& listener) : listener(listener), ws(io) {}

  void read() {
    ws.async_read(buffer, [this](const beast::error_code& ec, std::size_t) {
      if (ec) return lost(ec == websocket::error::closed ? "the relay closed the connection" : ec.message());
      const std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      listener.on_message(text);
      read();
    });
  }

  void write_next() {
    if (writing || over) return;
    if (queue.empty()) {
      // The messages given before close() went out first; now the close handshake.
      if (closing) {
        writing = true;
        ws.async_close(websocket::close_code::normal, [this](const beast::error_code&) { lost("closed"); });
      }
      return;
    }
    writing = true;
    ws.text(true);
    ws.async_write(asio::buffer(queue.front()), [this](const beast::error_code& ec, std::size_t) {
      writing = false;
      if (ec) return lost(ec.message());
      queue.pop_front();
      write_next();
    });
  }

  void lost(const std::string& reason) {
    if (over) return;
    over = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    if (!closing) listener.on_lost(reason);
  }

  Listener& listener;
  asio::io_context io{1};
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
  std::deque<std::string> queue;
  bool writing = false;
  bool over = false;
  bool closing = false;
  std::thread thread;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
};

WsClient::WsClient(Listener& listener) : impl_(std::make_unique<Impl>(listener)) {}

WsClient::~WsClient() { close(); }

std::optional<std::string> WsClient::connect(const std::string& url, std::chrono::milliseconds timeout) {
  const std::optional<WsUrl> parts = parse_ws_url(url);
  if (!parts) return "not a ws:// address: " + url;
  Impl& impl = *impl_;
  std::mutex mutex;
  std::condition_variable done;
  std::optional<std::string> outcome;
  bool finished = false;
  const auto finish = [&](std::optional<std::string> error) {
    std::lock_guard lock(mutex);
    outcome = std::move(error);
    finished = true;
    done.notify_all();
  };
  auto resolver = std::make_shared<tcp::resolver>(impl.io);
  beast::get_lowest_layer(impl.ws).expires_after(timeout);
  resolver->async_resolve(parts->host, parts->port, [&, resolver](const beast::error_code& ec, tcp::resolver::results_type found) {
    if (ec) return finish(ec.message());
    beast::get_lowest_layer(impl.ws).async_connect(found, [&](const beast::error_code& e, const tcp::endpoint&) {
      if (e) return finish(e.message());
      beast::get_lowest_layer(impl.ws).expires_never();
      websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
      timeouts.handshake_timeout = timeout;
      impl.ws.set_option(timeouts);
      impl.ws.read_message_max(4096);
      impl.ws.async_handshake(parts->host + ":" + parts->port, parts->path, [&](const beast::error_code& h) {
        if (h) return finish(h.message());
        finish(std::nullopt);
        impl.read();
      });
    });
  });
  impl.work.emplace(impl.io.get_executor());
  impl.thread = std::thread([&impl] { impl.io.run(); });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return finished; });
  if (outcome) impl.over = true;
  return outcome;
}

void WsClient::send(std::string text) {
  Impl* impl = impl_.get();
  asio::post(impl->ws.get_executor(), [impl, text = std::move(text)]() mutable {
    impl->queue.push_back(std::move(text));
    impl->write_next();
  });
}

void WsClient::close() {
  Impl& impl = *impl_;
  if (!impl.thread.joinable()) return;
  asio::post(impl.ws.get_executor(), [&impl] {
    impl.closing = true;
    impl.work.reset();
    impl.write_next();
  });
  impl.thread.join();
}

std::optional<WsUrl> parse_ws_url(std::string_view url) {
  constexpr std::string_view kScheme = "ws://";
  if (!url.starts_with(kScheme)) return std::nullopt;
  url.remove_prefix(kScheme.size());
  WsUrl parts;
  const std::size_t slash = url.find('/');
  const std::string_view authority = url.substr(0, slash);
  if (slash != std::string_view::npos) parts.path = std::string(url.substr(slash));
  std::string_view host = authority;
  if (authority.starts_with('[')) {
    const std::size_t end = authority.find(']');
    if (end == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, end - 1);
    const std::string_view rest = authority.substr(end + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':') || rest.size() < 2) return std::nullopt;
      parts.port = std::string(rest.substr(1));
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    parts.port = std::string(authority.substr(colon + 1));
    if (parts.port.empty()) return std::nullopt;
  }
  if (host.empty() || parts.port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  parts.host = std::string(host);
  return parts;
}

}  // namespace platform::net
