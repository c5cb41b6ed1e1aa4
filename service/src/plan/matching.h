#pragma once
// Matching a payment to the planned item and due date it paid.
//
// An active item is a candidate when
//   - its words (the name when it has none) are found in the payee or description, ignoring
//     case: commas separate alternatives, and every word of one alternative must begin a word
//     of the text ("BRITISH GAS, BG ENERGY");
//   - its account is the payment's account, when the item names one;
//   - the payment goes the same way (in or out) and its size is within `tolerance_pct` of the
//     planned amount (the edge itself counts);
//   - one of its unpaid due dates lies from `before_days` after the payment (2 for weekly
//     items, 4 for fortnightly ones) back to `after_days` before it (match_window); the
//     nearest such date is the one paid, and on equal distance the earlier, so a late payment
//     pays the date that was late.
// Among candidates the best is the nearest amount, then the nearest date, then the item that
// names an account or its own words, then the item listed first.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plan/plan.h"

namespace ostrel::plan {

struct Payment {
  std::string id;  // the transaction's id
  Date date;
  Pence amount = 0;  // signed
  std::string payee;
  std::string description;
  std::string account_id;
};

struct PlanMatch {
  std::size_t item = 0;  // index into the items given
  Date due;              // the due date it paid (`planned_date`)
};

std::optional<PlanMatch> match_payment(std::span<const PlanItem> items, const Payment& payment,
                                       int late_days);

// Matches a batch (an import, say) oldest payment first, marking each date paid before the
// next payment is looked at, so two payments never pay the same date. `items` gain the new
// paid dates; the answer holds one entry per payment, in the order given.
std::vector<std::optional<PlanMatch>> match_payments(std::span<PlanItem> items,
                                                     std::span<const Payment> payments,
                                                     int late_days);

// The word test above, on its own.
bool words_match(std::string_view words, std::string_view text);
// The amount test above, on its own.
bool amount_within(Pence planned, Pence actual, double tolerance_pct);

}  // namespace ostrel::plan
