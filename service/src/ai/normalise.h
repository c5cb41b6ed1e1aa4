#pragma once
// Turning noisy UK bank statement text into the payee it names and the words worth learning from.
//
//   "CARD PAYMENT TO TESCO STORES 3341 ON 12 MAR" -> kind "card", payee "TESCO STORES"
//   "DD BRITISH GAS"                              -> kind "dd",   payee "BRITISH GAS"
//   "PAYPAL *NETFLIX"                             -> payee "NETFLIX" (payment processors are skipped)
//   "AMZNMKTPLACE*2K4JL0"                         -> payee "AMZNMKTPLACE" (order codes are dropped)
//   "FPI JOHN SMITH REF RENT"                     -> kind "fp_in", payee "JOHN SMITH", words + "rent"
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::ai {

struct CleanText {
  // The payment type the text announces: "card", "dd", "so", "bgc", "fp_in", "fp_out",
  // "transfer", "cash", "cheque", or empty when it names none.
  std::string kind;
  // Who was paid or who paid, as the statement names them with dates, card and store numbers,
  // towns, country codes and order codes removed: "TESCO STORES". May be empty ("SO" alone).
  std::string payee;
  // The payee folded for comparing: lower case, single spaces ("tesco stores").
  std::string key;
  // Lower-case words worth learning from: the payee's words, then the reference's words.
  std::vector<std::string> words;
};

// Cleans a transaction's text. `payee` is the statement's own payee column when it has one; it
// is preferred for the payee, and the description still gives the kind and reference words.
CleanText clean_text(std::string_view description, std::string_view payee = {});

// Folds any text for case-insensitive comparison: ASCII upper case to lower, every run of
// characters other than letters, digits and '&' becomes one space, ends trimmed.
std::string fold(std::string_view text);

// A payee as a name to show: "BRITISH GAS" -> "British Gas", "B&Q" stays, "O2" stays.
std::string display_name(std::string_view payee);

}  // namespace ostrel::ai
