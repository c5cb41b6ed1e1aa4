#pragma once
// The ledger: transactions, transfers, statement imports and remembered column layouts
// (store/sql_ledger.cpp). Every write to a transaction goes through here, whoever asks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/date.h"
#include "common/vocabulary.h"
#include "store/base.h"
#include "store/transaction.h"

namespace ostrel::store {

// Who pairs a transfer, and how. A person's mark takes the category off both sides (a
// transfer is not spending); the AI pairs only transactions that are no transfer yet and
// keeps their categories, so undoing its pairing puts back exactly what was there.
struct TransferBy {
  std::string who = "user";  // user or ai
  bool keep_categories = false;
};

class LedgerStore : public virtual Unit {
 public:
  virtual ~LedgerStore() = default;

  // Transactions.
  virtual std::vector<Id> add_transactions(Id budget_id, const std::vector<NewTransaction>& rows) = 0;

  // The list's filters other than the search text; unset members do not filter.
  struct TransactionFilter {
    std::optional<Id> account_id;
    std::optional<Id> category_id;
    bool uncategorised = false;  // no category and not a transfer
    bool transfers = false;
    std::optional<ReviewReason> review;
    std::optional<std::string> from, to;  // inclusive
    std::optional<Id> planned_id;
    std::optional<Id> import_id;
  };
  // What a search needs of each match of the other filters, newest first (read from an index).
  struct TransactionKey {
    Id id = 0;
    std::string date;
  };
  struct TransactionText {
    Id id = 0;
    std::string date;
    Pence amount = 0;
    std::string payee;
    std::string description;
    Id account_id = 0;
  };
  struct TransactionChange {
    bool set_category = false;
    std::optional<Id> category_id;
    std::optional<std::string> cat_source;
    std::optional<double> cat_confidence;
    std::optional<std::string> memo;  // set: replaces the note ("" clears it)
    bool set_planned = false;
    std::optional<Id> planned_id;
    std::optional<std::string> planned_date;
    bool set_review = false;
    std::optional<ReviewReason> review;

    // The category with who chose it (all three may be none).
    static TransactionChange category(std::optional<Id> id, std::optional<std::string> source,
                                      std::optional<double> confidence) {
      TransactionChange ch;
      ch.set_category = true;
      ch.category_id = id;
      ch.cat_source = std::move(source);
      ch.cat_confidence = confidence;
      return ch;
    }
    // Why the transaction waits in Review (none: nothing waits).
    static TransactionChange waits(std::optional<ReviewReason> reason) {
      TransactionChange ch;
      ch.set_review = true;
      ch.review = reason;
      return ch;
    }
  };
  // Rows of a statement to add, with the bank's own id for later duplicate checks.
  struct ImportedRow {
    NewTransaction transaction;
    std::string bank_id;
  };
  // A transaction of an account that a new statement may repeat.
  struct DuplicateCandidate {
    Id id = 0;
    std::string date;
    Pence amount = 0;
    std::string payee;
    std::string description;
    std::string bank_key;  // keyed hash of the bank's id (hex), empty when none
  };
  struct NewImport {
    Id account_id = 0;
    std::string filename;
    std::string kind;
    std::string file;  // the uploaded bytes (sealed by the store)
    std::optional<Id> created_by;
  };
  struct Import {
    Id id = 0;
    Id account_id = 0;
    std::string filename;
    std::string kind;
    ImportStatus status = ImportStatus::reading;
    std::string message;
    std::optional<std::string> layout_signature;
    std::optional<std::string> mapping;  // JSON
    std::optional<std::string> pending;  // JSON, opened
    std::optional<std::string> stats;    // JSON
    std::optional<Pence> statement_opening, statement_closing;
    std::optional<std::string> statement_date;
    std::optional<std::string> account_start;  // JSON
    std::optional<Id> created_by;
    std::string created_at;
    std::optional<std::string> finished_at;
  };
  // What an import's state becomes; every member is written.
  struct ImportState {
    ImportStatus status = ImportStatus::reading;
    std::string message;
    std::string kind;
    std::optional<std::string> layout_signature;
    std::optional<std::string> mapping;
    std::optional<std::string> pending;
    std::optional<std::string> stats;
    std::optional<Pence> statement_opening, statement_closing;
    std::optional<std::string> statement_date;
    std::optional<std::string> account_start;
    bool finished = false;
  };
  struct ColumnLayout {
    std::string signature;
    std::string mapping;  // JSON
  };

  virtual Result<Transaction> transaction(Id budget_id, Id transaction_id) = 0;
  // How many match and the sum of their amounts.
  virtual std::pair<std::int64_t, Pence> transaction_totals(Id budget_id,
                                                            const TransactionFilter& filter) = 0;
  // A page of matches, newest first (one date's rows together, later-added first).
  virtual std::vector<Transaction> transaction_page(Id budget_id, const TransactionFilter& filter,
                                                    std::int64_t limit, std::int64_t offset) = 0;
  virtual std::vector<TransactionKey> transaction_keys(Id budget_id,
                                                       const TransactionFilter& filter) = 0;
  // In the order of `ids`; ids not in the budget are left out.
  virtual std::vector<Transaction> transactions_by_id(Id budget_id, const std::vector<Id>& ids) = 0;
  // Every transaction, oldest first, for the export.
  virtual void each_transaction(Id budget_id, const std::function<void(const Transaction&)>& fn) = 0;
  virtual Result<Done> change_transaction(Id budget_id, Id transaction_id,
                                          const TransactionChange& change) = 0;
  // Makes the transaction one side of a transfer, paired with `partner` when given; either
  // side's earlier transfer is undone first. Neither side waits for a category any more. The
  // transfer's id.
  virtual Result<Id> mark_transfer(Id budget_id, Id transaction_id, std::optional<Id> partner,
                                   const TransferBy& by = {}) = 0;
  // Takes the transfer off the transaction and its other side.
  virtual Result<Done> unmark_transfer(Id budget_id, Id transaction_id) = 0;
  // The best other side for a transfer: the opposite amount in another of the budget's accounts
  // within a few days, not yet a transfer.
  virtual std::optional<Id> transfer_partner(Id budget_id, Id transaction_id) = 0;
  // The other side of the transaction's transfer.
  virtual std::optional<Transaction> transfer_other_side(Id budget_id, Id transaction_id) = 0;
  // Removes one transaction with the changes about it (all but `keep_change`, the record of this
  // removal when it has one) and its transfer: the other side becomes a plain transaction again.
  // Every removal of a transaction goes through here, whoever asks.
  virtual Result<Done> delete_transaction(Id budget_id, Id transaction_id,
                                          std::optional<Id> keep_change = std::nullopt) = 0;
  virtual bool category_in_budget(Id budget_id, Id category_id) = 0;
  virtual bool planned_in_budget(Id budget_id, Id planned_id) = 0;

  // Imports.
  virtual Id create_import(Id budget_id, const NewImport& import) = 0;
  virtual Result<Import> import(Id budget_id, Id import_id) = 0;
  virtual std::vector<Import> imports(Id budget_id) = 0;  // newest first
  virtual std::optional<std::string> import_file(Id budget_id, Id import_id) = 0;
  virtual void set_import_state(Id budget_id, Id import_id, const ImportState& state) = 0;
  // Moves an import from `from` to `to` (and its message); false when it was not in `from`.
  virtual bool claim_import(Id budget_id, Id import_id, ImportStatus from, ImportStatus to,
                            const std::string& message) = 0;
  // Forgets the uploaded bytes and pending rows (thrown away or undone).
  virtual void purge_import(Id budget_id, Id import_id) = 0;
  // The account's transactions dated within [from, to], for duplicate checks.
  virtual std::vector<DuplicateCandidate> duplicate_candidates(Id budget_id, Id account_id,
                                                               const std::string& from,
                                                               const std::string& to) = 0;
  // The keyed hash a transaction's bank id is kept as (hex), matching DuplicateCandidate.
  virtual std::string bank_key(Id account_id, const std::string& bank_id) = 0;
  virtual std::vector<Id> add_imported(Id budget_id, const std::vector<ImportedRow>& rows) = 0;
  // Whether the account has any transaction at all.
  virtual bool account_has_transactions(Id budget_id, Id account_id) = 0;
  // The account's balance at the end of `date`: opening plus every amount up to that day.
  virtual Pence balance_on(Id budget_id, Id account_id, const std::string& date) = 0;
  virtual void set_account_start(Id budget_id, Id account_id, Pence opening_pence,
                                 const std::string& opening_date) = 0;
  // The import skipped these transactions as already in the account: they are in its statement
  // too (see remove_import_transactions).
  virtual void claim_transactions(Id budget_id, Id import_id, const std::vector<Id>& ids) = 0;
  struct ImportRemoval {
    std::int64_t removed = 0;
    std::int64_t kept = 0;      // handed over to a later import whose statement holds them
    std::optional<Id> heir;     // the import that took the first of those over
  };
  // Takes an import's transactions away: those a later import (still added) skipped as already
  // there are handed over to it, with the changes about them; the rest go with their changes,
  // transfers and the import's own checks.
  virtual ImportRemoval remove_import_transactions(Id budget_id, Id import_id) = 0;
  // What an import remembers of the account's start before it moved it (JSON), or none.
  virtual void set_import_account_start(Id budget_id, Id import_id,
                                        const std::optional<std::string>& account_start) = 0;
  // The sum of the account's amounts dated before `date`, and its earliest date (none: empty).
  virtual Pence account_sum_before(Id budget_id, Id account_id, const std::string& date) = 0;
  virtual std::optional<std::string> account_first_date(Id budget_id, Id account_id) = 0;
  virtual std::vector<ColumnLayout> column_layouts(Id budget_id) = 0;
  virtual void remember_layout(Id budget_id, const std::string& signature,
                               const std::string& mapping, std::optional<Id> account_id) = 0;
  // What a search that keeps the texts in memory checks before trusting them: how many
  // transactions the budget holds and how many were ever removed from it. While `removed` stays
  // the same, the budget's transactions are those held plus any with a higher id.
  struct TextsStamp {
    std::int64_t count = 0;
    std::int64_t removed = 0;
    bool operator==(const TextsStamp&) const = default;
  };
  virtual TextsStamp texts_stamp(Id budget_id) = 0;
  // The budget's transactions with an id above `after` (0: all of them), payees and
  // descriptions opened, in no particular order.
  virtual std::vector<TransactionText> transaction_texts_after(Id budget_id, Id after) = 0;
};

}  // namespace ostrel::store
