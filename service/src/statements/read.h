#pragma once
// Reading a bank statement file (CSV and other delimited text, OFX/QFX, QIF, PDF) into rows.
//
// The road of an upload:
//   ReadResult r = read_statement(bytes, name, {.layouts = remembered, .credit_card = is_card});
//   rows     find_duplicates(existing, r.rows) (duplicates.h): skip `duplicate`, add `fresh`, add
//            `possible` flagged for review; stats from the rows, statement_check(r), and
//            r.closing / r.closing_date against the account's balance on that day.
//   mapping  keep r.header, r.sample, r.suggestion (json.h has the shapes) and r.message.
//            The user's answer: read_statement(bytes, name, {.mapping = m}); when
//            r.mapping_refused, refuse it with r.message; otherwise carry on as above and
//            remember Layout{r.signature, *r.used}.
//   check    keep r.rows, r.message, r.opening / r.closing until the user accepts or discards.
//   failed   r.message says why.
//
// Pure: no network, no store, no files kept (OFX passes through a private temporary file, removed
// at once, as its library reads only files). The file name is only a label used to guess the
// kind; it is never opened. Safe to call from several threads. Every failure is a value with a sentence for the user; nothing throws
// for bad input.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/date.h"

namespace ostrel::statements {

enum class Kind { csv, ofx, qif, pdf };
// The kind's key as the Import record carries it: "csv", "ofx", "qif", "pdf".
const char* kind_key(Kind k);

enum class Outcome {
  rows,     // read: `rows` are ready to be added
  mapping,  // a spreadsheet-like file whose columns are not certain: see header, sample, suggestion
  check,    // read, but something does not add up: `message` says what, `rows` holds what was read
  failed,   // could not be read: `message` says why
};
const char* outcome_key(Outcome o);  // "rows", "mapping", "check", "failed"

enum class DateFormat { DMY, MDY, YMD };
const char* date_format_key(DateFormat f);                       // "DMY", "MDY", "YMD"
std::optional<DateFormat> parse_date_format(std::string_view key);

// Which column holds what (indexes from 0). Either `amount`, or `debit` and/or `credit`.
struct Mapping {
  std::optional<int> date;
  DateFormat date_format = DateFormat::DMY;
  std::optional<int> payee;
  std::optional<int> description;
  std::optional<int> amount;   // one signed column
  std::optional<int> debit;    // money out
  std::optional<int> credit;   // money in
  std::optional<int> balance;  // running balance
  std::optional<int> direction;  // words saying in or out (CR/DR, Credit/Debit, In/Out …)
  bool invert = false;         // money out is written as positive (credit cards)
  bool operator==(const Mapping&) const = default;
};

// The reader's suggestion for a file that needs its columns.
struct Suggestion {
  Mapping suggested;
  std::string by = "ai";    // who suggested it
  double confidence = 0.0;  // 0 to 1
};

// One transaction read from the file, in date order (oldest first; a day keeps the file's order).
struct Row {
  Date date;
  std::string payee;        // may be empty: many banks give only a description
  std::string description;  // the bank's text, may be empty
  Pence amount = 0;         // money in positive, money out negative
  std::optional<Pence> balance;
  std::string bank_id;      // the bank's own id for the transaction when the format has one
};

// A layout the user confirmed earlier for a header signature.
struct Layout {
  std::string signature;
  Mapping mapping;
};

struct ReadOptions {
  // Columns the user chose for this file (the answer to a mapping). Checked first; a mapping that
  // cannot be used ends `failed` with the reason in `message` and `mapping_refused` set.
  std::optional<Mapping> mapping;
  // Layouts remembered for this budget; one whose signature matches the file is used as is.
  std::vector<Layout> layouts;
  // The account is a credit card: amounts written mostly positive are money out.
  bool credit_card = false;
  // The account number to take from a file that holds several accounts (OFX).
  std::string account_number;
};

// One account of a file that holds several, with the transactions the file has for it.
struct FileAccount {
  std::string number;
  std::size_t rows = 0;
  bool operator==(const FileAccount&) const = default;
};

struct ReadResult {
  Kind kind = Kind::csv;
  Outcome outcome = Outcome::failed;
  std::string message;  // the sentence for the user (empty when rows are simply ready)
  std::vector<Row> rows;

  // The statement's own balances when the file says them (or a running balance gives them).
  std::optional<Pence> opening;
  std::optional<Pence> closing;
  std::optional<Date> closing_date;  // the day `closing` was struck

  // Delimited text only.
  std::vector<std::string> header;               // the column headings (empty texts when none)
  std::vector<std::vector<std::string>> sample;  // first rows, one text per column
  std::optional<Suggestion> suggestion;          // for `mapping`
  std::string signature;                         // remembers this file's layout
  std::optional<Mapping> used;                   // the columns the rows were read with
  bool mapping_refused = false;                  // options.mapping could not be used

  // The file holds transactions of several accounts and none was chosen (`failed`).
  std::vector<FileAccount> accounts;

  int skipped = 0;  // lines that were not transactions (summaries, declined card payments, …)
  bool balances_checked = false;  // the file's own balances were checked against its rows
};

// The statement check of an import, as its stats carry it (`check`: ok and a sentence).
struct StatementCheck {
  bool ok = false;
  std::string message;
};
StatementCheck statement_check(const ReadResult& r);

// Files larger than this are refused with a sentence (the HTTP layer has its own upload limit).
inline constexpr std::size_t max_statement_bytes = 32u * 1024u * 1024u;
// More rows than this are refused: no household statement comes near it.
inline constexpr std::size_t max_statement_rows = 500000;

ReadResult read_statement(std::string_view bytes, std::string_view file_name,
                          const ReadOptions& options = {});

// Checks a user's column choices against a file with `columns` columns; returns
// the sentence that explains what is wrong, or nullopt when the choices can be used.
std::optional<std::string> validate_mapping(const Mapping& m, int columns);

}  // namespace ostrel::statements
