#pragma once
// The HTTP server: cross-origin rules, body limits, the built client at "/" (browser mode) and
// the routes behind the router.
#include <httplib.h>

#include <memory>

#include "http/router.h"

namespace ostrel::http {

class Server {
 public:
  Server(Services services, Router router);

  // Binds the configured address; false with `error` set when that is not possible.
  bool bind(std::string& error);
  // The port bound (useful when the configured port was 0).
  int port() const { return port_; }
  // Serves until stop() is called from another thread.
  void run();
  void stop();

 private:
  bool allowed_origin(const std::string& origin) const;

  Services services_;
  Router router_;
  httplib::Server server_;
  int port_ = 0;
};

}  // namespace ostrel::http
