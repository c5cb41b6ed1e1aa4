#pragma once
// The built-in provider's pages: plain server-rendered HTML in the product's look, no script,
// under a strict content security policy of their own.
#include <string>
#include <utility>
#include <vector>

#include "http/reply.h"

namespace ostrel::auth::pages {

std::string escape(const std::string& text);

// A form field: label, name, type, value, autocomplete.
struct Field {
  Field(std::string label_, std::string name_, std::string type_ = "text", std::string value_ = {},
        std::string autocomplete_ = {}, std::string hint_ = {})
      : label(std::move(label_)), name(std::move(name_)), type(std::move(type_)),
        value(std::move(value_)), autocomplete(std::move(autocomplete_)), hint(std::move(hint_)) {}
  std::string label;
  std::string name;
  std::string type;
  std::string value;
  std::string autocomplete;
  std::string hint;
};

// Hidden form values.
using Hidden = std::vector<std::pair<std::string, std::string>>;

std::string form(const std::string& action, const std::string& csrf, const Hidden& hidden,
                 const std::vector<Field>& fields, const std::string& button,
                 const std::string& button_class = "primary");

// A whole page: `title` in the heading and the tab, `error` (plain text) above the body, `body`
// already HTML. `csp_forms` adds form targets beyond the service itself.
http::Reply page(const std::string& title, const std::string& body, const std::string& error = {},
                 int status = 200, const std::string& notice = {});

// The style sheet the pages link to.
http::Reply style_sheet();

// The content security policy of every page.
std::string policy();

}  // namespace ostrel::auth::pages
