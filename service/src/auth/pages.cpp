#include "auth/pages.h"

#include "http/config.h"

namespace ostrel::auth::pages {

namespace {

constexpr const char* css = R"css(:root{color-scheme:light dark;--blue:#266bd9;--navy:#1f2438;--bg:#f6f8fc;--surface:#fff;--fg:#1f2438;--muted:#5a6278;--line:#dce3f0;--primary:#266bd9;--primary-fg:#fff;--primary-hover:#1a4fa8;--link:#1a4fa8;--bad:#d9483b;--bad-bg:#fdecea;--good-bg:#e3f4ea;--good:#1f8a4c;--shadow:0 1px 2px #1f243824,0 2px 8px #1f243814}
@media (prefers-color-scheme:dark){:root{--bg:#12162a;--surface:#1a2036;--fg:#eef2fa;--muted:#a3adc6;--line:#2c3552;--primary:#5a93f0;--primary-fg:#0e1424;--primary-hover:#82aef5;--link:#8db4f5;--bad:#f07a6e;--bad-bg:#3a1f24;--good-bg:#16301f;--good:#6fcf97}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:16px/1.5 "Atkinson Hyperlegible Next",system-ui,-apple-system,"Segoe UI",sans-serif}
main{max-width:30rem;margin:3rem auto;padding:0 1rem}
main.wide{max-width:46rem}
.brand{display:flex;align-items:center;gap:.5rem;font:700 1.1rem "Bricolage Grotesque",system-ui,sans-serif;margin-bottom:1.5rem}
.brand .mark{width:1.6rem;height:1.6rem;border-radius:.45rem;background:var(--blue);box-shadow:inset 0 -.45rem 0 #fc3}
.card{background:var(--surface);border:1px solid var(--line);border-radius:12px;box-shadow:var(--shadow);padding:1.5rem}
.card+.card{margin-top:1rem}
h1,h2{font-family:"Bricolage Grotesque",system-ui,sans-serif;line-height:1.2;margin:0 0 1rem}
h1{font-size:1.6rem}h2{font-size:1.15rem}
p{margin:0 0 1rem}
.muted{color:var(--muted)}
label{display:block;font-weight:700;margin:0 0 .3rem}
.field{margin:0 0 1rem}
.hint{color:var(--muted);font-size:.9rem;margin-top:.25rem}
input,select{width:100%;font:inherit;color:inherit;background:var(--surface);border:1px solid var(--line);border-radius:8px;padding:.6rem .7rem}
input:focus,select:focus{outline:2px solid var(--primary);outline-offset:1px}
button{font:inherit;font-weight:700;border-radius:8px;padding:.6rem 1.1rem;cursor:pointer;border:1px solid var(--line);background:var(--surface);color:var(--fg)}
button.primary{background:var(--primary);border-color:var(--primary);color:var(--primary-fg);width:100%}
button.primary:hover{background:var(--primary-hover)}
button.danger{color:var(--bad)}
a{color:var(--link)}
.error{background:var(--bad-bg);color:var(--bad);border-radius:8px;padding:.6rem .8rem;margin:0 0 1rem}
.notice{background:var(--good-bg);color:var(--good);border-radius:8px;padding:.6rem .8rem;margin:0 0 1rem}
.links{margin-top:1rem;display:flex;justify-content:space-between;gap:1rem;flex-wrap:wrap}
table{width:100%;border-collapse:collapse}
td,th{text-align:left;padding:.5rem .4rem;border-bottom:1px solid var(--line);vertical-align:middle}
td form{display:inline-flex;gap:.4rem;align-items:center;margin:0}
td select{width:auto;padding:.35rem .5rem}
td button{padding:.35rem .7rem}
.code{font-family:ui-monospace,monospace;word-break:break-all;background:var(--bg);border:1px solid var(--line);border-radius:8px;padding:.6rem .7rem}
ul.log{padding-left:1.2rem;margin:0}
.gap{margin-top:1.5rem}
)css";

}  // namespace

std::string escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string form(const std::string& action, const std::string& csrf, const Hidden& hidden,
                 const std::vector<Field>& fields, const std::string& button,
                 const std::string& button_class) {
  std::string out = "<form method=\"post\" action=\"" + escape(action) + "\">";
  out += "<input type=\"hidden\" name=\"csrf\" value=\"" + escape(csrf) + "\">";
  for (const auto& [name, value] : hidden)
    out += "<input type=\"hidden\" name=\"" + escape(name) + "\" value=\"" + escape(value) + "\">";
  // The first field still to fill in has the focus, so a person (or a window opened on the
  // page) can type straight away, and after a refusal lands on what was not kept.
  bool focus_given = false;
  for (const auto& f : fields) {
    std::string id = "f-" + f.name;
    out += "<div class=\"field\"><label for=\"" + id + "\">" + escape(f.label) + "</label>";
    out += "<input id=\"" + id + "\" name=\"" + escape(f.name) + "\" type=\"" + f.type + "\"";
    if (!f.value.empty()) out += " value=\"" + escape(f.value) + "\"";
    if (!f.autocomplete.empty()) out += " autocomplete=\"" + f.autocomplete + "\"";
    if (f.value.empty() && !focus_given) {
      out += " autofocus";
      focus_given = true;
    }
    out += " required>";
    if (!f.hint.empty()) out += "<div class=\"hint\">" + escape(f.hint) + "</div>";
    out += "</div>";
  }
  out += "<button type=\"submit\" class=\"" + button_class + "\">" + escape(button) + "</button></form>";
  return out;
}

std::string policy() {
  // Forms post to the service itself; after signing in the browser is sent on to a client's
  // registered redirect address, which form-action also governs.
  return std::string("default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self' ") +
         http::Config::desktop_callback + " example.ostrel.budget:; frame-ancestors 'none'; "
         "base-uri 'none'";
}

http::Reply page(const std::string& title, const std::string& body, const std::string& error,
                 int status, const std::string& notice) {
  std::string html =
      "<!doctype html><html lang=\"en-GB\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" + escape(title) + " · Ostrel Budget</title>"
      "<link rel=\"stylesheet\" href=\"/id/style.css\"></head><body><main" +
      std::string(body.find("<table") != std::string::npos ? " class=\"wide\"" : "") +
      "><div class=\"brand\"><span class=\"mark\"></span>Ostrel Budget</div>"
      "<div class=\"card\"><h1>" + escape(title) + "</h1>";
  if (!error.empty()) html += "<p class=\"error\" role=\"alert\">" + escape(error) + "</p>";
  if (!notice.empty()) html += "<p class=\"notice\" role=\"status\">" + escape(notice) + "</p>";
  html += body + "</div></main></body></html>";
  auto reply = http::Reply::bytes(std::move(html), "text/html; charset=utf-8");
  reply.status = status;
  return reply.header("Content-Security-Policy", policy()).header("Cache-Control", "no-store");
}

http::Reply style_sheet() {
  return http::Reply::bytes(css, "text/css; charset=utf-8")
      .header("Cache-Control", "public, max-age=3600");
}

}  // namespace ostrel::auth::pages
