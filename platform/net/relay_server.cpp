#include "platform/net/relay_server.hpp"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <charconv>
#include <chrono>
#include <csignal>
#include <deque>
#include <iostream>
#include <map>
#include <random>
#include <stdexcept>

#include "platform/net/relay_core.hpp"

namespace platform::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// A connection that has gone quiet this long is asked with a ping whether it
// is still there; rarely, so that a thousand waiting rooms cost next to nothing.
constexpr auto kIdleTimeout = std::chrono::seconds(120);
constexpr std::uint32_t kRequestHeaderLimit = 4096;

bool origin_allowed(const RelayServerOptions& options, std::string_view origin, std::string_view host) {
  // Native clients send no Origin, and a page opened from a file sends "null"
  // (Chromium: "file://").
  if (origin.empty() || origin == "null" || origin == "file://") return true;
  for (const std::string& allowed : options.allowed_origins) {
    if (allowed == "*" || allowed == origin) return true;
  }
  // A page served by the host the relay is reached by.
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (origin.starts_with(scheme) && origin.substr(scheme.size()) == host) return true;
  }
  return false;
}

// The address a proxy put last into X-Forwarded-For: the one that reached the proxy.
std::string forwarded_address(std::string_view header) {
  const std::size_t comma = header.rfind(',');
  std::string_view last = comma == std::string_view::npos ? header : header.substr(comma + 1);
  while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
  while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
  return std::string(last.substr(0, 64));
}

}  // namespace

struct RelayServer::Impl : RelayOutput {
  class Session;

  explicit Impl(const RelayServerOptions& options)
      : options(options),
        acceptor(io),
        timer(io),
        signals(io),
        started(std::chrono::steady_clock::now()),
        core(options.limits, *this, [this] { return std::uint64_t{random()} << 32 | random(); }) {
    beast::error_code ec;
    const auto address = asio::ip::make_address(options.address, ec);
    if (ec) throw std::runtime_error("bad address " + options.address);
    const tcp::endpoint endpoint(address, options.port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("cannot listen on " + options.address + ":" + std::to_string(options.port) +
                                     ": " + ec.message());
    if (options.stop_on_signals) {
      signals.add(SIGTERM);
      signals.add(SIGINT);
      signals.async_wait([this](const beast::error_code& error, int) {
        if (!error) shut_down();
      });
    }
    accept();
  }

  Millis now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  }

  void accept();
  void send(ConnectionId id, std::string_view text) override;
  void close(ConnectionId id, CloseCode code) override;
  // Sets the timer for the core's next deadline when that is sooner than the one set.
  void rearm();
  void shut_down();

  RelayServerOptions options;
  asio::io_context io{1};
  tcp::acceptor acceptor;
  asio::steady_timer timer;
  asio::signal_set signals;
  std::optional<Millis> armed;
  std::chrono::steady_clock::time_point started;
  std::random_device random;
  RelayCore core;
  std::map<ConnectionId, std::shared_ptr<Session>> sessions;
  ConnectionId next_id = 1;
  bool stopping = false;
};

class RelayServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& server, ConnectionId id, tcp::socket socket)
      : server_(server), id_(id), ws_(std::move(socket)) {}

  void start() {
    parser_.emplace();
    parser_->header_limit(kRequestHeaderLimit);
    parser_->body_limit(0);
    beast::get_lowest_layer(ws_).expires_after(std::chrono::milliseconds(server_.options.limits.first_message_ms));
    http::async_read(beast::get_lowest_layer(ws_), buffer_, *parser_,
                     [self = shared_from_this()](const beast::error_code& ec, std::size_t) { self->on_request(ec); });
  }

  void send(std::string_view text) {
    if (closing_ || dead_) return;
    if (queued_bytes_ + text.size() > server_.options.limits.send_queue_bytes) {
      // A reader this slow holds memory for nothing: it is cut, and may resume. The
      // core hears of it after the call it is in.
      close(CloseCode::policy);
      asio::post(server_.io, [self = shared_from_this()] {
        self->server_.core.lost(self->id_, self->server_.now());
        self->server_.rearm();
      });
      return;
    }
    queue_.emplace_back(text);
    queued_bytes_ += text.size();
    if (!writing_) write_next();
  }

  void close(CloseCode code) {
    if (closing_ || dead_) return;
    closing_ = code;
    if (!writing_) write_next();
  }

  void drop() {
    if (dead_) return;
    dead_ = true;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  void on_request(const beast::error_code& ec) {
    if (ec) return lost();
    const auto& request = parser_->get();
    if (!websocket::is_upgrade(request)) return respond(http::status::upgrade_required);
    if (!origin_allowed(server_.options, request[http::field::origin], request[http::field::host])) {
      return respond(http::status::forbidden);
    }
    beast::error_code error;
    std::string address = beast::get_lowest_layer(ws_).socket().remote_endpoint(error).address().to_string();
    if (server_.options.trust_proxy && request.count("X-Forwarded-For") != 0) {
      address = forwarded_address(request["X-Forwarded-For"]);
    }
    if (error || !server_.core.open(id_, address, server_.now())) return respond(http::status::too_many_requests);
    server_.rearm();
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::milliseconds(server_.options.limits.first_message_ms);
    timeouts.idle_timeout = kIdleTimeout;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(server_.options.limits.max_message_bytes);
    ws_.async_accept(request, [self = shared_from_this()](const beast::error_code& e) {
      if (e) return self->lost();
      // The request and its buffer are not needed any more: a room's memory is mostly its connections'.
      self->parser_.reset();
      self->buffer_.shrink_to_fit();
      self->read();
    });
  }

  // Answers a request that is not let in, and ends the connection.
  void respond(http::status status) {
    auto response = std::make_shared<http::response<http::empty_body>>(status, 11);
    response->set(http::field::connection, "close");
    response->prepare_payload();
    http::async_write(beast::get_lowest_layer(ws_), *response,
                      [self = shared_from_this(), response](const beast::error_code&, std::size_t) { self->lost(); });
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(const beast::error_code& ec) {
    if (ec) return lost();
    if (!ws_.got_text()) {
      server_.core.lost(id_, server_.now());
      close(CloseCode::policy);
    } else {
      const std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      server_.core.receive(id_, text, server_.now());
      server_.rearm();
    }
    if (!closing_ && !dead_) read();
  }

  void write_next() {
    if (dead_) return;
    if (queue_.empty()) {
      if (!closing_) return;
      writing_ = true;
      return ws_.async_close(static_cast<websocket::close_code>(*closing_),
                             [self = shared_from_this()](const beast::error_code&) { self->lost(); });
    }
    writing_ = true;
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
      self->writing_ = false;
      if (ec) return self->lost();
      self->queued_bytes_ -= self->queue_.front().size();
      self->queue_.pop_front();
      self->write_next();
    });
  }

  // The connection is over, whoever ended it.
  void lost() {
    if (dead_) return;
    server_.core.lost(id_, server_.now());
    server_.rearm();
    drop();
    server_.sessions.erase(id_);
  }

  Impl& server_;
  ConnectionId id_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool dead_ = false;
  std::optional<CloseCode> closing_;
};

void RelayServer::Impl::accept() {
  acceptor.async_accept([this](const beast::error_code& ec, tcp::socket socket) {
    if (ec || stopping) return;
    // Connections still in their handshake count too, so that a flood of them is bounded.
    if (sessions.size() < options.limits.connections) {
      const ConnectionId id = next_id++;
      auto session = std::make_shared<Session>(*this, id, std::move(socket));
      sessions.emplace(id, session);
      session->start();
    }
    accept();
  });
}

void RelayServer::Impl::send(ConnectionId id, std::string_view text) {
  if (const auto found = sessions.find(id); found != sessions.end()) found->second->send(text);
}

void RelayServer::Impl::close(ConnectionId id, CloseCode code) {
  if (const auto found = sessions.find(id); found != sessions.end()) found->second->close(code);
}

void RelayServer::Impl::rearm() {
  const std::optional<Millis> deadline = core.next_deadline();
  if (!deadline || stopping || (armed && *armed <= *deadline)) return;
  armed = deadline;
  timer.expires_at(started + std::chrono::milliseconds(*deadline));
  timer.async_wait([this](const beast::error_code& ec) {
    if (ec) return;
    armed.reset();
    core.advance(now());
    rearm();
  });
}

void RelayServer::Impl::shut_down() {
  if (stopping) return;
  stopping = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  timer.cancel();
  signals.cancel();
  for (auto& [id, session] : sessions) session->drop();
  sessions.clear();
}

RelayServer::RelayServer(const RelayServerOptions& options) : impl_(std::make_unique<Impl>(options)) {}
RelayServer::~RelayServer() = default;

std::uint16_t RelayServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void RelayServer::run() { impl_->io.run(); }

void RelayServer::stop() {
  asio::post(impl_->io, [impl = impl_.get()] { impl->shut_down(); });
}

bool parse_listen_address(const std::string& text, std::string& address, std::uint16_t& port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  }
  const std::string_view digits = std::string_view(text).substr(colon + 1);
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() || value > 65535) return false;
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  if (ec) return false;
  address = host;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace platform::net
