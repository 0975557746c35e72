/*
 * Runs a scripted HTTP server on loopback for tests. One thread blocks in accept and starts a
 * thread per connection. Each connection thread parses requests with Beast in a keep-alive loop
 * and passes each request to Impl::answer. answer records the request and picks a reply in a fixed
 * order: a queued one-time response, then an exact route, then the longest matching prefix route,
 * else 404. The destructor sets a closing flag, shuts the sockets down, wakes accept with its own
 * connection and joins every thread.
 */
#include "support/fake_http_server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "http/router.hpp"

namespace tavro::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

struct FakeHttpServer::Impl {
  asio::io_context ioc;
  // Port 0 lets the system pick a free port, and port() reads the chosen one back.
  tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread acceptor_thread;
  std::mutex mu;
  // Routes are keyed by (method, path) with the query left out. Registering the same key again
  // replaces the handler.
  std::map<std::pair<std::string, std::string>, Handler> standing;
  std::map<std::pair<std::string, std::string>, Handler> prefixed;
  // One-time answers per key, taken front first, ahead of any standing or prefix route.
  std::map<std::pair<std::string, std::string>, std::deque<Response>> queued;
  std::vector<RecordedRequest> recorded;
  std::vector<std::thread> connections;
  // Kept so the destructor can shut every connection down and unblock its reader.
  std::vector<std::shared_ptr<tcp::socket>> sockets;
  bool closing = false;

  Response answer(const RecordedRequest& request) {
    Handler handler;
    {
      std::lock_guard lock(mu);
      // Every request is recorded, including those that end in 404.
      recorded.push_back(request);
      auto key = std::make_pair(request.method, request.path);
      auto q = queued.find(key);
      if (q != queued.end() && !q->second.empty()) {
        Response r = std::move(q->second.front());
        q->second.pop_front();
        return r;
      }
      auto s = standing.find(key);
      if (s != standing.end()) {
        handler = s->second;
      } else {
        // Longest prefix wins: for /microsoft/abc/x, a route on /microsoft/abc/ beats one on
        // /microsoft/.
        std::size_t best = 0;
        for (const auto& [route, h] : prefixed) {
          if (route.first == request.method && request.path.starts_with(route.second) &&
              (!handler || route.second.size() > best)) {
            handler = h;
            best = route.second.size();
          }
        }
        if (!handler) return empty_response(404);
      }
    }
    // The handler is copied under the lock and called after the lock is released. This lets a
    // handler register routes through on(), which takes the same mutex, as the fake calendar's
    // POST handler does.
    return handler(request);
  }

  void serve(std::shared_ptr<tcp::socket> socket) {
    // The buffer lives across the loop, so bytes read past one request stay for the next request
    // on a keep-alive connection.
    beast::flat_buffer buffer;
    beast::error_code ec;
    for (;;) {
      bhttp::request_parser<bhttp::string_body> parser;
      // Lifts Beast's default body size limit.
      parser.body_limit(boost::none);
      bhttp::read(*socket, buffer, parser, ec);
      if (ec) break;
      auto& msg = parser.get();
      RecordedRequest request;
      request.method = std::string(msg.method_string());
      request.target = std::string(msg.target());
      split_target(request.target, request.path, request.query);
      for (const auto& f : msg) {
        request.headers.add(std::string(f.name_string()), std::string(f.value()));
      }
      request.body = msg.body();
      Response response = answer(request);
      bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(response.status),
                                              msg.version()};
      for (const auto& f : response.headers.fields()) out.insert(f.name, f.value);
      out.body() = response.body;
      out.prepare_payload();
      // The reply uses the request's HTTP version, and the connection stays open only while
      // requests ask for keep-alive.
      out.keep_alive(msg.keep_alive());
      bhttp::write(*socket, out, ec);
      if (ec || !msg.keep_alive()) break;
    }
    socket->shutdown(tcp::socket::shutdown_both, ec);
  }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  impl_->acceptor.listen();
  impl_->acceptor_thread = std::thread([impl = impl_.get()] {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(impl->ioc);
      beast::error_code ec;
      impl->acceptor.accept(*socket, ec);
      std::lock_guard lock(impl->mu);
      // closing is read under the lock after accept returns. The destructor's own wake-up
      // connection therefore ends the loop and is never served.
      if (ec || impl->closing) return;
      impl->sockets.push_back(socket);
      impl->connections.emplace_back([impl, socket] { impl->serve(socket); });
    }
  });
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(impl_->mu);
    // Shutting the sockets down makes blocked reads in serve fail, so those threads leave their
    // loops.
    impl_->closing = true;
    beast::error_code ec;
    for (auto& s : impl_->sockets) s->shutdown(tcp::socket::shutdown_both, ec);
  }
  // Wake the blocking accept with a connection of our own.
  {
    beast::error_code ec;
    tcp::socket poke(impl_->ioc);
    poke.connect(impl_->acceptor.local_endpoint(), ec);
  }
  impl_->acceptor_thread.join();
  // Joined only after the acceptor thread has ended, when no more connection threads can be added.
  for (auto& t : impl_->connections) t.join();
}

void FakeHttpServer::on(std::string method, std::string path, Response response) {
  // Wraps the fixed answer in a handler that returns a copy of it on every call.
  on(std::move(method), std::move(path),
     Handler([response](const RecordedRequest&) { return response; }));
}

void FakeHttpServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->standing[{std::move(method), std::move(path)}] = std::move(handler);
}

void FakeHttpServer::on_prefix(std::string method, std::string prefix, Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->prefixed[{std::move(method), std::move(prefix)}] = std::move(handler);
}

void FakeHttpServer::once(std::string method, std::string path, Response response) {
  std::lock_guard lock(impl_->mu);
  impl_->queued[{std::move(method), std::move(path)}].push_back(std::move(response));
}

std::uint16_t FakeHttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FakeHttpServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->recorded;
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(impl_->mu);
  impl_->recorded.clear();
}

}  // namespace tavro::test
