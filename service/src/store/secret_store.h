#pragma once
// The desktop's secret store (the Secret Service on the session bus), through libsecret, for a
// data folder's sealing key. Never prompts: a store that is locked, has no default keyring or
// takes longer than a few seconds counts as not answering, and the caller keeps the key
// elsewhere.
#include <optional>
#include <string>

#include "store/sealer.h"

namespace ostrel::store::secrets {

struct Found {
  enum class What { key, none, no_answer } what = What::none;
  Sealer::Key key{};
  std::string why;  // no_answer: what the store said, for the log
};

// The key kept under `key_id`.
Found find(const std::string& key_id);
// Keeps `key` under `key_id` with a label a person recognises in their keyring; the reason when
// the store does not answer.
std::optional<std::string> keep(const std::string& key_id, const Sealer::Key& key, const std::string& label);
// Forgets the key under `key_id` (after a rotation); quietly nothing when the store does not answer.
void forget(const std::string& key_id);

}  // namespace ostrel::store::secrets
