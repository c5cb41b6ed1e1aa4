#include "ai/normalise.h"

#include <gtest/gtest.h>

namespace ostrel::ai {
namespace {

struct Case {
  const char* description;
  const char* kind;
  const char* payee;
};

TEST(CleanText, FindsThePayeeInNoisyBankText) {
  const Case cases[] = {
      {"CARD PAYMENT TO TESCO STORES 3341 ON 12 MAR", "card", "TESCO STORES"},
      {"DD BRITISH GAS", "dd", "BRITISH GAS"},
      {"TESCO STORES 3341 LONDON GB", "", "TESCO STORES"},
      {"AMZNMKTPLACE*2K4JL0", "", "AMZNMKTPLACE"},
      {"AMAZON.CO.UK*AB12CD3EF", "", "AMAZON"},
      {"PAYPAL *NETFLIX", "", "NETFLIX"},
      {"PAYPAL *NETFLIX.COM 35314369001 GB", "", "NETFLIX"},
      {"SUMUP *JOES CAFE", "", "JOES CAFE"},
      {"UBER *EATS PENDING", "", "UBER EATS PENDING"},
      {"UBER *EATS ZO67G7", "", "UBER EATS"},
      {"FPI JOHN SMITH REF RENT", "fp_in", "JOHN SMITH"},
      {"SO", "so", ""},
      {"BGC", "bgc", ""},
      {"BGC ACME LTD SALARY", "bgc", "ACME SALARY"},
      {"VIS 12MAR GREGGS PLC", "card", "GREGGS"},
      {"))) CONTACTLESS PAYMENT COSTA COFFEE 43024 MANCHESTER", "card", "COSTA COFFEE"},
      {"CARD 1234 SAINSBURY'S S/MKTS BRISTOL 12/03/25", "card", "SAINSBURYS S MKTS"},
      {"CARD 29JUL WATERSTONES 760 CHESTERFIELD GB", "card", "WATERSTONES"},
      {"CARD FACTORY 1234", "", "CARD FACTORY"},
      {"TFL TRAVEL CH CARD PAYMENT TO TFL TRAVEL CH ON 28 MAR", "card", "TFL TRAVEL CH"},
      {"TV LICENCE MBP DIRECT DEBIT TVL 81234567", "dd", "TV LICENCE MBP"},
      {"BANK CREDIT STH NHS FT PAY", "bgc", "STH NHS FT PAY"},
      {"D/D GIFFGAFF", "dd", "GIFFGAFF"},
      {"CREDIT L CHEN DINNER", "", "L CHEN DINNER"},
      {"CREDIT INTEREST", "", "CREDIT INTEREST"},
      {"TO S MORGAN JOINT HOUSE", "fp_out", "S MORGAN JOINT HOUSE"},
      {"XXXX XXXX XXXX 1234 E.ON NEXT", "", "EON NEXT"},
      {"THAMES WATER DD", "dd", "THAMES WATER"},
      {"B&Q 1234 CROYDON", "", "B&Q"},
      {"B & Q 1234", "", "B&Q"},
      {"TONI&GUY HARROGATE", "", "TONI GUY"},
      {"MARKS & SPENCER 2636", "", "MARKS SPENCER"},
      {"O2 UK", "", "O2"},
      {"CPT 12 MAR LINK ATM", "cash", "LINK ATM"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    CleanText t = clean_text(c.description);
    EXPECT_EQ(t.kind, c.kind) << c.description;
    EXPECT_EQ(t.payee, c.payee) << c.description;
  }
}

TEST(CleanText, KeepsReferenceWordsForLearningButNotInThePayee) {
  CleanText t = clean_text("FPI JOHN SMITH REF RENT MARCH 123456");
  EXPECT_EQ(t.key, "john smith");
  EXPECT_EQ(t.words, (std::vector<std::string>{"john", "smith", "rent", "march"}));
}

TEST(CleanText, PrefersTheStatementsOwnPayeeColumn) {
  CleanText t = clean_text("DIRECT DEBIT REF 0012345 MANDATE 99", "Octopus Energy Ltd");
  EXPECT_EQ(t.payee, "OCTOPUS ENERGY");
  EXPECT_EQ(t.kind, "dd");
}

TEST(CleanText, StoreNumbersAndTownsDoNotSplitOnePayeeIntoMany) {
  EXPECT_EQ(clean_text("TESCO STORES 3341 LONDON GB").key, clean_text("Tesco Stores 1022 Milton Keynes").key);
}

TEST(Fold, IgnoresCaseSpacingAndPunctuation) {
  EXPECT_EQ(fold("  Tesco   Stores, "), "tesco stores");
  EXPECT_EQ(fold("M&S  food"), "m&s food");
  EXPECT_EQ(fold("—"), "");
}

TEST(DisplayName, TitleCasesWordsButKeepsShortAndCodedNames) {
  EXPECT_EQ(display_name("BRITISH GAS"), "British Gas");
  EXPECT_EQ(display_name("B&Q"), "B&Q");
  EXPECT_EQ(display_name("TFL TRAVEL CHARGE"), "TFL Travel Charge");
  EXPECT_EQ(display_name("O2"), "O2");
  EXPECT_EQ(display_name("DVLA VEHICLE TAX"), "DVLA Vehicle Tax");
}

}  // namespace
}  // namespace ostrel::ai
