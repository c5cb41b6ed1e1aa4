#pragma once
// The periodic work that instances on one database share: done once a period, by whichever
// instance's turn it is.
#include <functional>
#include <string>

#include "store/base.h"

namespace ostrel::store {

class SharedWork : public virtual Unit {
 public:
  virtual ~SharedWork() = default;
  // Runs `work` unless some instance has done `name` for `period` already (a day, an hour); no
  // two run it at once (an advisory lock on PostgreSQL). True when it ran here.
  virtual bool once_per(const std::string& name, const std::string& period,
                        const std::function<void()>& work) = 0;
  // The store's own upkeep: uploaded files past the 90 days the terms promise are deleted,
  // imports left reading by an instance that stopped are failed with a sentence, and sign-in
  // failures a quiet day has forgiven are forgotten.
  virtual void housekeep() = 0;
};

}  // namespace ostrel::store
