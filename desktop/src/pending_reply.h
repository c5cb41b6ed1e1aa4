#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace ostrel {

// A reply the page is waiting for. Answered once, on the main thread, then freed.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  static void send(PendingReply* self, const std::string& envelope) {
    JSCValue* value = jsc_value_new_string(self->context_, envelope.c_str());
    webkit_script_message_reply_return_value(self->reply_, value);
    g_object_unref(value);
    delete self;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace ostrel
