#pragma once
// The whole store, for the service's wiring (app.cpp) and the store's implementations: every
// area's interface in one object. Everything else takes the one interface it needs.
#include "store/ai.h"
#include "store/base.h"
#include "store/budgets.h"
#include "store/changes.h"
#include "store/identity.h"
#include "store/ledger.h"
#include "store/plan.h"
#include "store/reports.h"
#include "store/shared.h"
#include "store/transaction.h"

namespace ostrel::store {

class Store : public virtual Unit,
              public BudgetStore,
              public LedgerStore,
              public PlanStore,
              public ChangeLog,
              public AiStore,
              public ReportsStore,
              public IdentityStore,
              public SharedWork {};

}  // namespace ostrel::store
