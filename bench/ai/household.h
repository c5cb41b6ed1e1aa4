#pragma once
// A labelled synthetic household for measuring the AI: a year of a current account, a credit
// card and a savings account, with noisy UK statement text, the true category of every
// transaction, the true transfer pairs and the true regular payments.
//
// The household has habits the seeds can't know (local shops and pubs, payees it files its own
// way, payees split between two categories) and confounders (friends paying back a shared cost
// from another account, round sums, a weekly shop on the same day).
#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ai/types.h"
#include "common/date.h"

namespace ostrel::bench {

using ai::Transaction;

struct Labelled {
  Transaction tx;
  std::string truth;        // the category a careful user would give it; empty for transfers
  std::string transfer_id;  // both sides of a true transfer share it
  std::string series;       // the true regular payment it belongs to, or empty
};

struct Household {
  std::vector<Labelled> rows;     // in date order
  std::set<std::string> series;   // true regular payments with at least three payments
  std::map<std::string, std::string> series_names;  // how the household names a series, when known
  std::map<std::string, std::string> series_freq;   // its frequency (the plan's key), when known
};

inline const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

class HouseholdMaker {
 public:
  explicit HouseholdMaker(unsigned seed) : rng_(seed) {}

  Household make(Date from, int days, const std::function<bool(Date)>& working) {
    working_ = working;
    from_ = from;
    to_ = add_days(from, days - 1);
    regular();
    transfers();
    everyday();
    std::stable_sort(h_.rows.begin(), h_.rows.end(), [](const Labelled& a, const Labelled& b) {
      return day_number(a.tx.date) < day_number(b.tx.date);
    });
    for (size_t i = 0; i < h_.rows.size(); ++i) h_.rows[i].tx.id = "t" + std::to_string(i);
    std::map<std::string, int> counts;
    for (const auto& r : h_.rows)
      if (!r.series.empty()) ++counts[r.series];
    for (const auto& [s, n] : counts)
      if (n >= 3) h_.series.insert(s);
    return h_;
  }

 private:
  std::mt19937 rng_;
  std::function<bool(Date)> working_;
  Date from_{}, to_{};
  Household h_;
  int transfer_count_ = 0;

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[static_cast<size_t>(uniform(0, static_cast<int>(v.size()) - 1))]; }

  std::string code(int n) {
    static const char* chars = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(chars[uniform(0, 33)]);
    return s;
  }
  static std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
  static std::string day_month(Date d) {
    return two(static_cast<int>(static_cast<unsigned>(d.day()))) + " " + kMonths[static_cast<unsigned>(d.month()) - 1];
  }

  void add(const std::string& account, Date date, Pence amount, std::string description, std::string truth,
           std::string series = "", std::string transfer = "") {
    if (day_number(date) < day_number(from_) || day_number(date) > day_number(to_)) return;
    Labelled r;
    r.tx.account_id = account;
    r.tx.date = date;
    r.tx.amount = amount;
    r.tx.description = std::move(description);
    r.truth = transfer.empty() ? "c-" + truth : "";
    r.series = std::move(series);
    r.transfer_id = std::move(transfer);
    h_.rows.push_back(std::move(r));
  }

  Date shift(Date d, int step) {
    while (!working_(d)) d = add_days(d, step);
    return d;
  }

  // A monthly payment on `day` (0: last working day), moved off weekends and holidays by `step`.
  template <class Amount>
  void monthly(const std::string& account, int day, int step, Amount amount, const std::string& text,
               const std::string& truth, int skip_from_month = 0, int skip_to_month = 0) {
    using namespace std::chrono;
    for (year_month ym = from_.year() / from_.month(); ym <= to_.year() / to_.month(); ym += months{1}) {
      unsigned m = static_cast<unsigned>(ym.month());
      if (skip_from_month && m >= static_cast<unsigned>(skip_from_month) && m <= static_cast<unsigned>(skip_to_month)) continue;
      Date d = day == 0 ? shift(last_of_month(ym), -1) : step == 0 ? clamp_day(ym, day) : shift(clamp_day(ym, day), step);
      add(account, d, amount(d), text, truth, text);
    }
  }

  void regular() {
    const std::string employer = pick<std::string>({"ACME LTD", "NORTHWIND TRADING", "BRIGHTSIDE HOUSING"});
    monthly("current", 0, -1, [&](Date d) { return static_cast<unsigned>(d.month()) >= 7 ? Pence{252000} : Pence{245000}; },
            "BGC " + employer + " SALARY", "Salary");
    monthly("current", 1, 1, [](Date) { return Pence{-115000}; }, "SO HOMEWOOD LETTINGS RENT", "Rent or mortgage");
    monthly("current", 1, 1, [](Date) { return Pence{-15400}; }, "DD LB CAMDEN CTAX", "Council tax", 2, 3);
    monthly("current", 15, 1, [](Date d) { return static_cast<unsigned>(d.month()) >= 7 ? Pence{-9800} : Pence{-11200}; },
            "DD OCTOPUS ENERGY", "Energy");
    monthly("current", 10, 1, [](Date) { return Pence{-3850}; }, "DD THAMES WATER", "Water");
    monthly("current", 20, 1, [](Date) { return Pence{-4500}; }, "DD VIRGIN MEDIA", "Phone and internet");
    monthly("current", 5, 1, [](Date) { return Pence{-2200}; }, "EE LIMITED DD", "Phone and internet");
    monthly("current", 8, 1, [](Date) { return Pence{-4832}; }, "DD ADMIRAL INSURANCE", "Insurance");
    monthly("current", 1, 1, [](Date) { return Pence{-1454}; }, "DD TV LICENCE MBP", "Insurance");
    monthly("current", 1, 1, [](Date) { return Pence{-2499}; }, "DD PUREGYM LTD", "Subscriptions");
    monthly("current", 3, 1, [](Date) { return Pence{-65000}; }, "SO LITTLE ACORNS NURSERY", "Childcare");
    monthly("card", 14, 0, [](Date d) { return static_cast<unsigned>(d.month()) >= 5 ? Pence{-1299} : Pence{-1099}; },
            "PAYPAL *NETFLIX", "Subscriptions");
    monthly("card", 22, 0, [](Date) { return Pence{-1199}; }, "SPOTIFY P" + code(8), "Subscriptions");
    monthly("card", 3, 0, [](Date) { return Pence{-299}; }, "APPLE.COM/BILL", "Subscriptions");
    // Every four weeks on a Monday, and pocket money every Friday.
    for (Date d = from_; day_number(d) <= day_number(to_); d = add_days(d, 1)) {
      int since = days_between(from_, d);
      if (weekday_index(d) == 0 && (since / 7) % 4 == 1) add("current", d, 10240, "HMRC CHILD BENEFIT", "Benefits", "CHILD BENEFIT");
      if (weekday_index(d) == 4) add("current", d, -500, "SO TOM POCKET MONEY", "Other spending", "POCKET MONEY");
    }
  }

  void transfer(const std::string& out_account, const std::string& in_account, Date date, int lag, Pence amount,
                const std::string& out_text, const std::string& in_text) {
    std::string id = "x" + std::to_string(++transfer_count_);
    if (day_number(add_days(date, lag)) > day_number(to_)) return;
    add(out_account, date, -amount, out_text, "", "", id);
    add(in_account, add_days(date, lag), amount, in_text, "", "", id);
  }

  void transfers() {
    using namespace std::chrono;
    for (year_month ym = from_.year() / from_.month(); ym <= to_.year() / to_.month(); ym += months{1}) {
      // The card bill paid in full from the current account, credited the same or next day.
      Date due = shift(clamp_day(ym, 25), 1);
      Pence bill = uniform(20000, 90000);
      transfer("current", "card", due, uniform(0, 1), bill, "DD AMERICAN EXPRESS", "PAYMENT RECEIVED - THANK YOU");
      Date save = shift(clamp_day(ym, 2), 1);
      transfer("current", "savings", save, 0, 20000, "SO TO SAVINGS 40112233", "TRANSFER FROM 20-44-91 31926819");
      // Interest on savings, which is money in and not a transfer.
      add("savings", last_of_month(ym), uniform(900, 1500), "INTEREST PAID", "Other income");
    }
    for (int i = 0; i < 6; ++i) {
      Date d = add_days(from_, uniform(0, days_between(from_, to_)));
      Pence amount = uniform(2, 30) * 1000;
      if (chance(0.5)) {
        transfer("current", "savings", d, uniform(0, 1), amount, "MOBILE BANKING TRANSFER", "FROM A/C 31926819");
      } else {
        transfer("savings", "current", d, uniform(0, 2), amount, "TFR TO A/C 31926819", "FPI MR J DOE REF SAVINGS");
      }
    }
    // Friends paying back their share of a card payment into the current account: same sum,
    // other account, a few days apart, and not a transfer.
    for (int i = 0; i < 4; ++i) {
      Date d = add_days(from_, uniform(0, days_between(from_, to_) - 5));
      Pence amount = uniform(2, 12) * 500;
      add("card", d, -amount, pick<std::string>({"TICKETMASTER UK", "WAGAMAMA LTD", "TRAINLINE"}) + " LONDON GB",
          "Entertainment");
      h_.rows.back().truth = h_.rows.back().tx.description.find("WAGAMAMA") != std::string::npos ? "c-Eating out"
                             : h_.rows.back().tx.description.find("TRAINLINE") != std::string::npos ? "c-Transport"
                                                                                                   : "c-Entertainment";
      add("current", add_days(d, uniform(0, 3)), amount, "FPI " + pick<std::string>({"SARAH JONES", "A PATEL", "MIKE BROWN"}) + " REF " + pick<std::string>({"TICKETS", "DINNER", "THANKS"}),
          "Other income");
    }
  }

  struct Spend {
    std::string name;
    std::string truth;
    Pence lo, hi;
    bool online = false;
  };

  std::string card_text(const std::string& account, const Spend& s, Date d) {
    static const std::vector<std::string> towns = {"LONDON", "CAMDEN", "READING", "BRIGHTON", "LEEDS"};
    if (s.online) return s.name + "*" + code(6);
    if (account == "card") return s.name + " " + pick(towns) + " GB";
    switch (uniform(0, 3)) {
      case 0: return "CARD PAYMENT TO " + s.name + " ON " + day_month(d);
      case 1: return "))) " + s.name + " " + std::to_string(uniform(100, 9999));
      case 2: return "VIS " + two(static_cast<int>(static_cast<unsigned>(d.day()))) + kMonths[static_cast<unsigned>(d.month()) - 1] + " " + s.name;
      default: return s.name + " " + std::to_string(uniform(100, 9999)) + " " + pick(towns);
    }
  }

  void spend(const std::vector<Spend>& choices, double per_week) {
    for (Date d = from_; day_number(d) <= day_number(to_); d = add_days(d, 1)) {
      if (!chance(per_week / 7.0)) continue;
      const Spend& s = pick(choices);
      std::string account = chance(0.4) ? "card" : "current";
      std::string truth = s.truth;
      // Payees this household splits between two categories.
      if (s.name == "AMAZON" || s.name == "AMZNMKTPLACE") truth = chance(0.25) ? "Household" : "Shopping";
      if (s.name == "BOOTS") truth = chance(0.4) ? "Health" : "Personal care";
      add(account, d, -uniform(static_cast<int>(s.lo), static_cast<int>(s.hi)), card_text(account, s, d), truth);
    }
  }

  // The long tail: small local businesses seen once or twice, named with a word that hints at
  // what they are, or with nothing to go by at all.
  void tail() {
    static const std::vector<std::string> places = {"J HARRIS", "OAKWOOD", "RIVERSIDE", "ST JAMES", "MILLFIELD",
                                                    "GREENWAY", "ASHTON", "BRIDGE STREET", "KINGSWAY", "ORCHARD",
                                                    "HIGHFIELD", "VICTORIA", "THE OLD MILL", "WESTGATE", "PRIORY"};
    static const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
        {"Eating out", {"CAFE", "COFFEE HOUSE", "BISTRO", "TEA ROOMS", "ARMS"}},
        {"Takeaways", {"PIZZA", "KEBAB", "FISH BAR", "CHINESE TAKEAWAY"}},
        {"Groceries", {"BUTCHERS", "FOOD STORE", "MINI MARKET", "GREENGROCER"}},
        {"Household", {"HARDWARE", "DIY", "GARDEN CENTRE"}},
        {"Transport", {"SERVICE STATION", "GARAGE", "TAXIS", "CAR PARK"}},
        {"Personal care", {"HAIR SALON", "BARBERS", "BEAUTY"}},
        {"Health", {"PHARMACY", "DENTAL", "CHEMIST"}},
        {"Entertainment", {"CINEMA", "BOWLING", "LEISURE CENTRE"}},
        {"Shopping", {"BOUTIQUE", "SHOES", "BOOKSHOP"}},
    };
    static const std::vector<std::string> vague = {"Shopping", "Eating out", "Household", "Other spending"};
    for (Date d = from_; day_number(d) <= day_number(to_); d = add_days(d, 1)) {
      if (!chance(1.5 / 7.0)) continue;
      Spend s;
      if (chance(0.8)) {
        const auto& k = pick(kinds);
        s = {pick(places) + " " + pick(k.second), k.first, 300, 6000};
      } else {
        s = {pick(places) + " " + pick<std::string>({"LTD", "TRADING", "& SONS", "ENTERPRISES"}), pick(vague), 500, 8000};
        if (chance(0.3)) s.name = "SQ *" + s.name;
      }
      std::string account = chance(0.4) ? "card" : "current";
      add(account, d, -uniform(static_cast<int>(s.lo), static_cast<int>(s.hi)), card_text(account, s, d), s.truth);
    }
  }

  void everyday() {
    spend({{"TESCO STORES", "Groceries", 800, 12000}, {"SAINSBURYS S/MKTS", "Groceries", 800, 11000},
           {"ALDI STORES", "Groceries", 1500, 9000}, {"LIDL GB", "Groceries", 1000, 8000},
           {"M&S SIMPLY FOOD", "Groceries", 400, 3500}, {"CO-OP GROUP FOOD", "Groceries", 300, 2500},
           {"OCADO", "Groceries", 6000, 14000, true}, {"HILLSIDE FARM SHOP", "Groceries", 800, 4000},
           {"PATEL NEWSAGENTS", "Groceries", 150, 900}},
          3.0);
    spend({{"PRET A MANGER", "Eating out", 350, 1200}, {"COSTA COFFEE", "Eating out", 250, 900},
           {"GREGGS", "Eating out", 150, 700}, {"NANDOS", "Eating out", 2000, 6000},
           {"WAGAMAMA", "Eating out", 2500, 7000}, {"THE RED LION", "Eating out", 1200, 6000},
           {"ROSIES KITCHEN", "Eating out", 600, 2500}, {"THE KINGS HEAD", "Eating out", 1000, 5000},
           {"BLUE DOOR BAKERY", "Eating out", 300, 1200}},
          2.0);
    spend({{"DELIVEROO", "Takeaways", 1500, 4500, true}, {"JUST EAT", "Takeaways", 1500, 4000, true},
           {"DOMINOS PIZZA", "Takeaways", 1500, 3500}, {"GOLDEN DRAGON", "Takeaways", 1500, 3500},
           {"STAR KEBAB HOUSE", "Takeaways", 800, 2000}},
          0.7);
    spend({{"TFL TRAVEL CHARGE", "Transport", 280, 1500}, {"TRAINLINE", "Transport", 1000, 9000, true},
           {"SHELL", "Transport", 3000, 8000}, {"ESSO", "Transport", 3000, 8000}, {"UBER *TRIP", "Transport", 800, 3000},
           {"RINGGO", "Transport", 150, 800}, {"TESCO PFS", "Transport", 3000, 7500}},
          1.8);
    spend({{"AMAZON", "Shopping", 500, 8000, true}, {"AMZNMKTPLACE", "Shopping", 500, 6000, true},
           {"EBAY", "Shopping", 500, 5000, true}, {"NEXT RETAIL", "Shopping", 1500, 8000},
           {"PRIMARK", "Shopping", 500, 4000}, {"TK MAXX", "Shopping", 1000, 6000}, {"JOHN LEWIS", "Shopping", 2000, 15000}},
          1.0);
    spend({{"IKEA", "Household", 1000, 30000}, {"B&Q", "Household", 500, 12000}, {"DUNELM", "Household", 1000, 9000},
           {"ARGOS", "Household", 1000, 15000}, {"HIGH ST HARDWARE", "Household", 300, 3000}, {"WILKO", "Household", 300, 3000}},
          0.4);
    spend({{"BOOTS", "Personal care", 300, 3000}, {"LLOYDS PHARMACY", "Health", 300, 2500}, {"SPECSAVERS", "Health", 2500, 15000},
           {"SUPERDRUG", "Personal care", 300, 2500}, {"KUTZ BARBERS", "Personal care", 1200, 2500},
           {"SUNRISE NAILS", "Personal care", 1500, 3500}},
          0.6);
    spend({{"ODEON", "Entertainment", 800, 4000}, {"CINEWORLD", "Entertainment", 800, 4000},
           {"STEAMGAMES.COM", "Entertainment", 500, 6000, true}, {"NATIONAL TRUST", "Entertainment", 500, 3000},
           {"HOLLYWOOD BOWL", "Entertainment", 1500, 5000}},
          0.4);
    spend({{"MOONPIG", "Gifts", 300, 4000, true}, {"CARD FACTORY", "Gifts", 150, 1500}, {"INTERFLORA", "Gifts", 3000, 6000, true}},
          0.25);
    spend({{"EASYJET", "Holidays", 5000, 40000, true}, {"PREMIER INN", "Holidays", 6000, 20000},
           {"BOOKING.COM", "Holidays", 10000, 60000, true}, {"AIRBNB", "Holidays", 10000, 80000, true}},
          0.12);
    tail();
    for (Date d = from_; day_number(d) <= day_number(to_); d = add_days(d, 1))
      if (chance(0.6 / 7.0))
        add("current", d, -uniform(1, 10) * 1000,
            chance(0.5) ? "CASH WITHDRAWAL AT LINK ATM " + std::to_string(uniform(1000, 9999)) : "CPT " + day_month(d) + " NOTEMACHINE",
            "Cash");
    for (Date d = from_; day_number(d) <= day_number(to_); d = add_days(d, 1))
      if (chance(0.15 / 7.0)) add("card", d, -uniform(50, 400), "NON-STERLING TRANSACTION FEE", "Fees and charges");
    for (Date d = from_; day_number(d) <= day_number(to_); d = add_days(d, 1))
      if (chance(0.2 / 7.0)) add("card", d, uniform(500, 5000), "AMAZON.CO.UK*" + code(6) + " REFUND", "Shopping");
  }
};

}  // namespace ostrel::bench
