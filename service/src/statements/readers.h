#pragma once
// The format readers behind read_statement. Internal to the statements library.
#include <string_view>

#include "statements/read.h"

namespace ostrel::statements {

ReadResult read_csv(std::string_view utf8, const ReadOptions& options);
ReadResult read_qif(std::string_view utf8);
ReadResult read_ofx(std::string_view bytes, const ReadOptions& options);
ReadResult read_pdf(std::string_view bytes);
// The line-layout reader over text a PDF statement gave, one printed line per text line.
ReadResult read_pdf_text(std::string_view text);

// The sentence for a file of an investment account, named by its format.
const char* investment_sentence(Kind kind);

// Rows in file order with their balances: checks that each balance follows from the one before
// (the file may run oldest or newest first), puts the rows oldest first and sets opening and
// closing. A balance that does not add up turns the result into `check` with the reason.
void settle_running_balance(ReadResult& r);
// Puts rows oldest first (a newest-first file is reversed, days keep their order).
void order_rows(std::vector<Row>& rows);

}  // namespace ostrel::statements
