#pragma once
// A budget on the real program, plus the ledger's side played in the test process: rows are
// added through the store on the program's own database and the ledger's events published
// here, so the AI's pass and learning run exactly as they will behind the ledger's endpoints.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app.h"
#include "harness.h"

namespace ostrel::test {

struct Row {
  std::string account;  // account name in the fixture
  std::string date;
  long long amount;
  std::string description;
  std::string payee = "";
  std::optional<std::string> category = std::nullopt;  // category name
  std::string source = "import";
};

class AiBudget {
 public:
  // A ready budget with the starter categories and two accounts, "Current" and "Card".
  AiBudget();
  ~AiBudget();

  // The real service for the HTTP side. It takes no passes of its own accord, so every pass of
  // these tests is the one `import` and `run` start here, and ends before they return.
  Service service{std::vector<std::string>{"--dev-login", "--no-background-work"}};
  Caller owner;
  std::string budget;
  std::map<std::string, std::string> categories;  // name -> id
  std::map<std::string, std::string> accounts;    // name -> id

  std::string path(const std::string& rest) const { return "/api/b/" + budget + rest; }
  std::string category(const std::string& name) const {
    auto it = categories.find(name);
    if (it == categories.end()) throw std::runtime_error("no category " + name + " among " + std::to_string(categories.size()));
    return it->second;
  }

  // Adds rows as a statement import would, without running the AI.
  std::vector<std::string> add(const std::vector<Row>& rows);
  // Adds rows and runs the AI's pass on them, as the ledger's event does, waiting for it.
  std::vector<std::string> import(const std::vector<Row>& rows);
  // Publishes the ledger's event for rows added already and waits for the AI's pass.
  void run(const std::vector<std::string>& ids);
  // The user choosing a category (the ledger's PATCH): saved, then published. Whether the
  // AI learned the payee.
  bool choose(const std::string& transaction_id, const std::optional<std::string>& category_name);
  void settings(const nlohmann::json& changes);

  // Reads one transaction as the AI's endpoints do.
  store::Transaction transaction(const std::string& id);
  // Changes of a kind, newest first.
  nlohmann::json changes(const std::string& kind = "");
  store::SqlStore& store() { return app_->store(); }
  // A second user as a plain member of this budget.
  Caller member();

 private:
  // The service's parts, wired as the program wires them, on the program's data directory.
  std::unique_ptr<app::Service> app_;
};

}  // namespace ostrel::test
