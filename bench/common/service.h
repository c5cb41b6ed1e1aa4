#pragma once
// What the service benchmarks share: the real program started on a free loopback port with
// development sign-in, a signed-in keep-alive client, and percentiles of latencies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::bench {

inline int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// A bench's data folder keeps its key beside it, never in the person's own secret store.
inline std::filesystem::path key_file(const std::filesystem::path& data) {
  return data.parent_path() / (data.filename().string() + ".key");
}

// A bench's data folder gone, and its key with it.
inline void remove_data(const std::filesystem::path& data) {
  std::filesystem::remove_all(data);
  std::filesystem::remove(key_file(data));
}

// The service program on `data`, stopped (SIGTERM) when this goes out of scope.
class Service {
 public:
  Service(const std::string& program, const std::filesystem::path& data) : port_(free_port()) {
    pid_ = fork();
    if (pid_ == 0) {
      std::string listen = "127.0.0.1:" + std::to_string(port_);
      auto key = key_file(data);
      execl(program.c_str(), program.c_str(), "--listen", listen.c_str(), "--data", data.c_str(),
            "--key-file", key.c_str(), "--dev-login", static_cast<char*>(nullptr));
      _exit(127);
    }
    httplib::Client probe("127.0.0.1", port_);
    for (int i = 0; i < 200; ++i) {
      if (auto r = probe.Get("/api/auth/app-config"); r && r->status == 200) return;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    throw std::runtime_error("the service did not start");
  }
  ~Service() { stop(); }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  int port() const { return port_; }

  // Development sign-in; the session's bearer token.
  std::string sign_in(const std::string& name = "dev") const {
    httplib::Client c("127.0.0.1", port_);
    nlohmann::json body = {{"as", name}, {"device", "bench"}};
    auto r = c.Post("/api/auth/app", body.dump(), "application/json");
    if (!r || r->status != 200) throw std::runtime_error("development sign-in failed");
    return nlohmann::json::parse(r->body).at("token").get<std::string>();
  }

  // A keep-alive client that answers at once (no delayed ACK) and sends the token.
  std::unique_ptr<httplib::Client> client(const std::string& token) const {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(30, 0);
    c->set_bearer_token_auth(token);
    return c;
  }

  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int port_;
  pid_t pid_ = -1;
};

// The p-th fraction (0.5, 0.95, 0.99) of latencies, sorted in place; 0 when there are none.
inline double percentile(std::vector<double>& ms, double p) {
  if (ms.empty()) return 0;
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * static_cast<double>(ms.size())))];
}

}  // namespace ostrel::bench
