// OFX/QFX, QIF and PDF statements, and files that must fail with a sentence rather than crash.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "statements/read.h"
#include "statements/readers.h"

using namespace ostrel::statements;
using ostrel::format_date;

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(OSTREL_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A one-page PDF printing `lines` in a fixed-width font, as a statement's text layer would.
std::string make_pdf(const std::string& text) {
  std::string content = "BT /F1 8 Tf 10 TL 20 800 Td\n";
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    content += "(";
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line.compare(i, 2, "\xC2\xA3") == 0) {  // £ in the font's encoding
        content += "\\243";
        ++i;
      } else {
        if (line[i] == '(' || line[i] == ')' || line[i] == '\\') content += '\\';
        content += line[i];
      }
    }
    content += ") Tj T*\n";
  }
  content += "ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 842] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", off);
    pdf += buf;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

struct Expect {
  Outcome outcome;
  std::size_t rows;
  ostrel::Pence first_amount;
  const char* first_date;
  std::optional<ostrel::Pence> opening, closing;
};

void expect(const ReadResult& r, const Expect& e) {
  ASSERT_EQ(r.outcome, e.outcome) << r.message;
  ASSERT_EQ(r.rows.size(), e.rows);
  EXPECT_EQ(r.rows[0].amount, e.first_amount);
  EXPECT_EQ(format_date(r.rows[0].date), e.first_date);
  EXPECT_EQ(r.opening, e.opening);
  EXPECT_EQ(r.closing, e.closing);
}

}  // namespace

TEST(Ofx, SgmlBankAndXmlCard) {
  auto bank = read_statement(fixture("bank_sgml.ofx"), "statement.ofx");
  EXPECT_EQ(bank.kind, Kind::ofx);
  expect(bank, {Outcome::rows, 3, -15000, "2025-03-03", 100000, 318333});
  EXPECT_EQ(bank.rows[0].bank_id, "2025030301");
  EXPECT_EQ(bank.rows[0].description, "COUNCIL TAX LEEDS DD REF 99");
  EXPECT_EQ(format_date(bank.rows[1].date), "2025-03-14");  // a GMT midnight stays that day
  EXPECT_EQ(format_date(*bank.closing_date), "2025-03-31");

  // Named .txt, still read as OFX from its content; newest first in the file, oldest first out.
  auto card = read_statement(fixture("card_xml.qfx"), "download.txt");
  EXPECT_EQ(card.kind, Kind::ofx);
  expect(card, {Outcome::rows, 2, 30000, "2025-03-01", -40000, -12599});
  EXPECT_EQ(format_date(card.rows[1].date), "2025-03-31");
}

TEST(Qif, BankAndCardTypes) {
  auto bank = read_statement(fixture("bank.qif"), "bank.qif");
  EXPECT_EQ(bank.kind, Kind::qif);
  expect(bank, {Outcome::rows, 2, -1234, "2025-03-14", std::nullopt, std::nullopt});
  EXPECT_EQ(bank.rows[0].payee, "TESCO STORES");
  EXPECT_EQ(bank.rows[0].description, "Card 1234");
  EXPECT_EQ(bank.rows[1].amount, 234567);
  // Month-first dates with the year after an apostrophe; the opening balance is not a row.
  auto card = read_statement(fixture("card_us_dates.qif"), "card.qif");
  expect(card, {Outcome::rows, 2, -2599, "2025-03-14", -40000, -12599});
}

TEST(PdfText, LineLayoutCheckedAgainstBalances) {
  auto current = read_pdf_text(fixture("current_account.pdf.txt"));
  expect(current, {Outcome::rows, 4, -15000, "2025-03-03", 100000, 318013});
  EXPECT_EQ(current.rows[1].amount, -1234);
  EXPECT_EQ(current.rows[2].description, "CARD PAYMENT TO COSTA COFFEE");  // two printed lines
  EXPECT_EQ(current.rows[2].amount, -320);
  EXPECT_EQ(current.rows[3].amount, 234567);
  EXPECT_EQ(current.rows[3].balance, 318013);

  // A card statement: credits marked CR, the balance owed printed as positive.
  auto card = read_pdf_text(fixture("card.pdf.txt"));
  expect(card, {Outcome::rows, 2, -2599, "2025-03-14", -40000, -12599});

  // A summary box above the table and a page break inside it.
  auto boxed = read_pdf_text(fixture("summary_box_two_pages.pdf.txt"));
  expect(boxed, {Outcome::rows, 4, -15000, "2025-03-03", 100000, 318013});
  EXPECT_EQ(boxed.rows[2].description, "COSTA COFFEE");

  // Single-spaced text with a printed minus and full dates.
  auto signed_lines = read_pdf_text(fixture("signed_single_spaced.pdf.txt"));
  expect(signed_lines, {Outcome::rows, 3, -1234, "2025-03-14", 100000, 98946});
  EXPECT_EQ(signed_lines.rows[0].description, "TESCO STORES 3297");
  EXPECT_EQ(signed_lines.rows[1].amount, 500);

  // A row the reader could not see shows up in the balances: the user is asked to look.
  auto missing = read_pdf_text(fixture("missing_row.pdf.txt"));
  EXPECT_EQ(missing.outcome, Outcome::check);
  EXPECT_NE(missing.message.find("closing balance"), std::string::npos) << missing.message;
  EXPECT_FALSE(missing.rows.empty());
}

TEST(Pdf, RealDocumentThroughTextExtraction) {
  auto r = read_statement(make_pdf(fixture("current_account.pdf.txt")), "March.pdf");
  EXPECT_EQ(r.kind, Kind::pdf);
  expect(r, {Outcome::rows, 4, -15000, "2025-03-03", 100000, 318013});
  auto card = read_statement(make_pdf(fixture("card.pdf.txt")), "card.pdf");
  expect(card, {Outcome::rows, 2, -2599, "2025-03-14", -40000, -12599});
}

TEST(Hostile, EndFailedWithASentence) {
  std::string random(4096, '\0');
  std::uint32_t seed = 12345;
  for (auto& c : random) c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
  };
  const Case cases[] = {
      {"empty", "", "a.csv"},
      {"zip archive", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10) + random, "statement.csv"},
      {"random bytes", random, "statement.csv"},
      {"random bytes named qif", random, "x.qif"},
      {"random bytes named ofx", random, "x.ofx"},
      {"UTF-16 without a BOM", std::string("D\0a\0t\0e\0,\0A\0", 12), "a.csv"},
      {"one enormous line", std::string(5 << 20, 'A'), "big.csv"},
      {"too big", std::string(max_statement_bytes + 1, '1'), "huge.csv"},
      {"headings only", "Date,Description,Amount\n", "a.csv"},
      {"prose", "Dear customer,\nthank you for banking with us.\n", "letter.txt"},
      {"truncated OFX", fixture("truncated.ofx"), "t.ofx"},
      {"OFX without a body", "OFXHEADER:100\nDATA:OFXSGML\n", "a.ofx"},
      // Thousands of sections that never close kept libofx busy for minutes.
      {"OFX whose sections never close", "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX>" + [] {
         std::string open;
         for (int i = 0; i < 20000; ++i) open += "<STMTRS>";
         return open;
       }() + "</OFX>\n", "deep.ofx"},
      {"not a PDF", "%PDF-1.4\n1 0 obj garbage", "a.pdf"},
      {"truncated PDF", make_pdf(fixture("card.pdf.txt")).substr(0, 300), "a.pdf"},
      {"a PDF with no statement", make_pdf("Hello\nWorld"), "a.pdf"},
      {"investment QIF", fixture("investments.qif"), "i.qif"},
      {"QIF with nothing readable", "!Type:Bank\nDsoon\nTlots\n^\n", "a.qif"},
      {"a workbook", std::string("PK\x03\x04\x14\0\0\0", 8) + "[Content_Types].xml xl/workbook.xml", "statement.xlsx"},
      {"an old workbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), "statement.xls"},
      {"a web page saved as a statement", "<!DOCTYPE html><html><body><table></table></body></html>", "statement.xls"},
  };
  for (const auto& c : cases) {
    auto r = read_statement(c.bytes, c.name);
    EXPECT_EQ(r.outcome, Outcome::failed) << c.what << ": " << r.message;
    if (std::string_view(c.what) == "zip archive") {
      EXPECT_TRUE(r.message.starts_with("This is a compressed (zip) file."));
    }
    EXPECT_TRUE(r.rows.empty()) << c.what;
    EXPECT_FALSE(r.message.empty()) << c.what;
    EXPECT_TRUE(r.message.ends_with(".")) << c.what << ": " << r.message;
  }
}
