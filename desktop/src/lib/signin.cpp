#include "signin.h"

namespace ostrel {

Outcome Reply::wait() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return value_.has_value() || closed_; });
  if (value_) return *value_;
  return {false, std::string(kSignInCancelled)};
}

std::optional<Outcome> Reply::try_get() {
  std::lock_guard lock(mutex_);
  if (value_) return value_;
  if (closed_) return Outcome{false, std::string(kSignInCancelled)};
  return std::nullopt;
}

void Reply::deliver(std::optional<Outcome> outcome) {
  {
    std::lock_guard lock(mutex_);
    value_ = std::move(outcome);
    closed_ = true;
  }
  ready_.notify_all();
}

ReplySlot::~ReplySlot() {
  if (sender_) sender_->deliver(std::nullopt);
}

bool ReplySlot::answer(Outcome outcome) {
  std::shared_ptr<Reply> sender;
  {
    std::lock_guard lock(mutex_);
    sender = std::move(sender_);
    sender_.reset();
  }
  if (!sender) return false;
  sender->deliver(std::move(outcome));
  return true;
}

std::variant<Url, std::string> check_signin_address(std::string_view text, const SignInTrust& trust) {
  auto parsed = parse_url(text);
  if (auto* error = std::get_if<UrlError>(&parsed)) return error->message;
  auto& url = std::get<Url>(parsed);
  if (!trust.service_origin.empty() && is_same_origin(url, trust.service_origin)) return url;
  if (url.scheme != "https" || !url.host || url.host->empty() || *url.host != trust.idp_host)
    return std::string(kNotOstrelId);
  return url;
}

std::variant<std::shared_ptr<Reply>, std::string> begin_sign_in(std::string_view url_text,
                                                                const SignInTrust& trust,
                                                                SignInWindows& windows) {
  auto checked = check_signin_address(url_text, trust);
  if (auto* error = std::get_if<std::string>(&checked)) return *error;
  // The earlier window goes first; its destroyed handler ends the earlier call as cancelled.
  windows.close_signin();
  auto reply = std::make_shared<Reply>();
  auto slot = std::make_shared<ReplySlot>(reply);
  if (auto error = windows.open_signin(std::get<Url>(checked), slot)) {
    slot->answer({false, *error});
    return *error;
  }
  return reply;
}

Navigation on_signin_navigation(std::string_view target, ReplySlot& slot,
                                const std::function<void()>& schedule_close, const SignInTrust& trust,
                                bool first) {
  if (first) {
    auto checked = check_signin_address(target, trust);
    if (auto* error = std::get_if<std::string>(&checked)) {
      slot.answer({false, *error});
      schedule_close();
      return Navigation::Refuse;
    }
  }
  Navigation decision = signin_window_navigation(target, trust.service_origin);
  if (decision != Navigation::Callback) return decision;
  auto parsed = parse_url(target);
  slot.answer({true, std::get<Url>(parsed).serialize()});
  schedule_close();
  return Navigation::Refuse;
}

void on_signin_destroyed(ReplySlot& slot) { slot.answer({false, std::string(kSignInCancelled)}); }

}  // namespace ostrel
