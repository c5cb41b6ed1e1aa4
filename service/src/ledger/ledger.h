#pragma once
// What the ledger's route files share.
#include "store/changes.h"
#include "store/ledger.h"

namespace ostrel::ledger {

// After transactions were removed: proposals that refer to a transaction that is gone can no
// longer be answered, so they are withdrawn (turned down, with nobody's name). A possible copy
// whose original went is the only one left: it stops waiting as a duplicate. How many were
// withdrawn. Runs inside the removal's all-or-nothing unit.
int withdraw_unanswerable(store::LedgerStore& ledger, store::ChangeLog& changes, store::Id budget_id);

}  // namespace ostrel::ledger
