// PDF statements: the text of each page as laid out on paper, then the line-layout reader.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <limits>
#include <memory>
#include <mutex>

#include "statements/readers.h"

namespace ostrel::statements {
namespace {

// Poppler hands its error messages to this callback, which drops them; by default they go to
// stderr.
void quiet(const std::string&, void*) {}

}  // namespace

ReadResult read_pdf(std::string_view bytes) {
  ReadResult r;
  r.kind = Kind::pdf;
  // Poppler takes the length as an int, so a larger size must be turned away before the cast
  // below.
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    r.message = "This PDF is too big to be a bank statement.";
    return r;
  }
  // The error function is process-wide, so it is set once even when several threads read PDFs.
  static std::once_flag quieted;
  std::call_once(quieted, [] { poppler::set_debug_error_function(quiet, nullptr); });
  // Poppler reads from the caller's buffer without copying it, so `bytes` must outlive `doc`.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) {
    r.message = "This PDF couldn't be opened: the file may be damaged or incomplete.";
    return r;
  }
  // A locked document still loads as non-null, so it needs its own test before its pages are read.
  if (doc->is_locked()) {
    r.message = "This PDF is protected by a password. Save it without the password, or download a CSV "
                "or OFX statement instead.";
    return r;
  }
  const int pages = doc->pages();
  if (pages > 300) {
    r.message = "This PDF has too many pages to be a bank statement.";
    return r;
  }
  std::string text;
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    // Physical layout keeps printed columns apart with runs of spaces, which read_pdf_text relies
    // on to split cells.
    auto bytes_utf8 = page->text(page->page_rect(), poppler::page::physical_layout).to_utf8();
    text.append(bytes_utf8.begin(), bytes_utf8.end());
    text += '\n';
    if (text.size() > max_statement_bytes) break;
  }
  // Each page adds a newline, so a scan gives whitespace rather than an empty string.
  bool any_text = text.find_first_not_of(" \n\f\r\t") != std::string::npos;
  if (!any_text) {
    r.message = "This PDF has no text to read: it may be a scanned image. Download the statement as CSV "
                "or OFX from your online banking instead.";
    return r;
  }
  return read_pdf_text(text);
}

}  // namespace ostrel::statements
