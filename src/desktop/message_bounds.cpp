#include "desktop/message_bounds.h"

namespace pv::desktop {
namespace {

// measure(value): whether the value's JSON text nests within the depth and
// fits the length, every value counted at its shortest (a number as
// written, a text without escapes, separators, brackets and quoted keys).
std::string measure_function() {
    return R"((value) => {
  const maxDepth = )" +
           std::to_string(kMaxMessageDepth) + R"(, maxBytes = )" +
           std::to_string(kMaxMessageBytes) + R"(;
  let bytes = 0;
  const stack = [value, 1];
  while (stack.length > 0) {
    const depth = stack.pop();
    const item = stack.pop();
    if (typeof item === "string") {
      bytes += item.length + 2;
    } else if (typeof item === "number" || typeof item === "boolean" || item === null) {
      bytes += String(item).length;
    } else if (typeof item === "object") {
      if (depth > maxDepth) return false;
      if (Array.isArray(item)) {
        bytes += 1 + item.length;
        if (bytes > maxBytes) return false;
        for (let i = 0; i < item.length; i++) stack.push(item[i], depth + 1);
      } else {
        const keys = Object.keys(item);
        bytes += 1 + keys.length;
        for (const key of keys) {
          bytes += key.length + 3;
          if (bytes > maxBytes) return false;
          stack.push(item[key], depth + 1);
        }
      }
    }
    if (bytes > maxBytes) return false;
  }
  return true;
})";
}

std::string json_text(std::string_view text) {
    std::string out;
    strict_json::append_string(out, text);
    return out;
}

}  // namespace

std::string message_to_json_script() {
    return "((measure) => (value) => (measure(value) ? JSON.stringify(value) : null))(" +
           measure_function() + ")";
}

std::string page_message_guard_script(std::string_view handler) {
    const std::string refusal = json_text(R"({"rejection":)" + json_text(kMessageTooLarge) + "}");
    return R"((() => {
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers[)" +
           json_text(handler) + R"(];
  if (!handler) return;
  const prototype = Object.getPrototypeOf(handler);
  const post = prototype.postMessage;
  const measure = )" +
           measure_function() + R"(;
  const refused = () => Promise.reject(new Error()" +
           refusal + R"());
  Object.defineProperty(prototype, "postMessage", {
    value: function postMessage(message) {
      let copy;
      try {
        copy = structuredClone(message);
      } catch (error) {
        return refused();
      }
      return measure(copy) ? post.call(this, copy) : refused();
    },
    writable: false,
    configurable: false,
  });
})();
)";
}

}  // namespace pv::desktop
