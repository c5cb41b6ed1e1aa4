#include "http/server.h"

#include <cstdio>
#include <utility>

namespace ostrel::http {

namespace {

constexpr const char* allowed_methods = "GET, POST, PUT, PATCH, DELETE";
constexpr const char* allowed_headers = "Authorization, Content-Type";

std::string error_json(const std::string& sentence) {
  return json{{"error", sentence}}.dump();
}

}  // namespace

Server::Server(Services services, Router router)
    : services_(services), router_(std::move(router)) {

  // The largest route limit, plus room for the multipart or header overhead of an upload.
  server_.set_payload_max_length(router_.largest_body() + 64 * 1024);
  // Each kept-alive connection holds a worker while it waits, so the pool is sized for a
  // household's handful of devices and pages fetching in parallel, not for the two cores.
  server_.new_task_queue = [] { return new httplib::ThreadPool(16); };
  server_.set_keep_alive_max_count(100);
  server_.set_tcp_nodelay(true);  // small JSON answers go out at once, not after a delayed ACK
  server_.set_read_timeout(30, 0);
  server_.set_write_timeout(30, 0);

  // Cross-origin calls: only the desktop program's page origin and the configured public
  // origin, with the bearer token and JSON bodies; never cookies.
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The path as decoded: a control character (an encoded zero byte above all) would cut a
    // file name short on its way to the system, so "/index.html%00.csv" served the start page
    // as CSV. No address of the service holds one.
    for (unsigned char c : req.path) {
      if (c < 0x20 || c == 0x7f) {
        res.status = 400;
        res.set_content(error_json("That address holds characters no address of this service has."),
                        "application/json");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    auto origin = req.get_header_value("Origin");
    res.set_header("Vary", "Origin");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "same-origin");
    res.set_header("X-Frame-Options", "DENY");
    if (origin.empty() || !allowed_origin(origin)) {
      if (req.method == "OPTIONS") {
        res.status = 204;
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.set_header("Access-Control-Allow-Origin", origin);
    if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("Access-Control-Allow-Methods", allowed_methods);
    res.set_header("Access-Control-Allow-Headers", allowed_headers);
    res.set_header("Access-Control-Max-Age", "600");
    res.status = 204;
    return httplib::Server::HandlerResponse::Handled;
  });

  // Refusals made by the HTTP library itself (too large, malformed) still answer in JSON.
  server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string sentence = res.status == 413   ? "That is more than this request may carry."
                           : res.status == 404 ? "There's nothing at this address."
                           : res.status == 400 ? "That request couldn't be read."
                                               : "That request couldn't be handled.";
    res.set_content(error_json(sentence), "application/json");
  });
  server_.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        try {
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "ostrel-budget-service: %s %s failed: %s\n", req.method.c_str(),
                       req.path.c_str(), e.what());
        } catch (...) {
        }
        res.status = 500;
        res.set_content(error_json("Something went wrong on our side. Please try again."),
                        "application/json");
      });

  // Browser mode: the built client at "/".
  const auto& dist = services_.config.client_dist;
  if (!dist.empty() && !server_.set_mount_point("/", dist.string()))
    std::fprintf(stderr, "ostrel-budget-service: the client directory %s cannot be served\n",
                 dist.c_str());

  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    router_.dispatch(req, res, services_);
  };
  server_.Get(".*", handle);
  server_.Post(".*", handle);
  server_.Put(".*", handle);
  server_.Patch(".*", handle);
  server_.Delete(".*", handle);
}

bool Server::allowed_origin(const std::string& origin) const {
  return origin == Config::app_origin ||
         (!services_.config.public_origin.empty() && origin == services_.config.public_origin);
}

bool Server::bind(std::string& error) {
  const auto& c = services_.config;
  if (c.port == 0) {
    port_ = server_.bind_to_any_port(c.host);
    if (port_ > 0) return true;
  } else if (server_.bind_to_port(c.host, c.port)) {
    port_ = c.port;
    return true;
  }
  error = "cannot listen on " + c.host + ":" + std::to_string(c.port) +
          " (is the address right and the port free?)";
  return false;
}

void Server::run() { server_.listen_after_bind(); }

void Server::stop() { server_.stop(); }

}  // namespace ostrel::http
