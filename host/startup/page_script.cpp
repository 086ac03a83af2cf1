/*
 * Builds the start-up script by filling two markers in a fixed JavaScript text. The settings are
 * first gathered into one ordered JSON object, with absent texts as null, and both the channel
 * name and that object then pass through the same literal writer. In the page, the finished script
 * turns each call into a message with its arguments as JSON text and parses the answer back.
 */
#include "startup/page_script.h"

#include <nlohmann/json.hpp>

#include "commands/utf8.h"

namespace quarn {

namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return to_valid_utf8(*value);
}

// Every value placed into the script goes through here: JSON with everything outside ASCII
// escaped is a valid JavaScript expression whatever the text holds.
std::string js_literal(const nlohmann::ordered_json& value) {
  // On one line (-1), with bytes that are not valid UTF-8 replaced instead of dump() throwing.
  return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

// `invoke` never throws: arguments that JSON.stringify refuses, such as a cyclic object, become a
// rejected promise.
constexpr const char* kScript = R"JS((() => {
  'use strict';
  const channel = window.webkit.messageHandlers[@CHANNEL@];
  const post = channel.postMessage.bind(channel);
  const reason = (error) => (error instanceof Error ? error.message : String(error));
  const invoke = (command, args) => {
    let message;
    try {
      message = { command: String(command), args: JSON.stringify(args ?? {}) ?? '{}' };
    } catch (error) {
      return Promise.reject(reason(error));
    }
    return post(message).then(
      (text) => JSON.parse(text),
      (error) => Promise.reject(reason(error)),
    );
  };
  const frozen = (value) => {
    for (const member of Object.values(value)) {
      if (member !== null && typeof member === 'object') frozen(member);
    }
    return Object.freeze(value);
  };
  const define = (name, value) =>
    Object.defineProperty(window, name, { value: frozen(value), enumerable: true });
  const config = @CONFIG@;
  define('__QUARN_HOST__', { invoke });
  define('__QUARN_CONFIG__', config);
  // The remembered theme marks the document before anything is drawn, even a frame before the
  // page's module has run; "system" leaves it unmarked, for the stylesheet to follow the system.
  const root = document.documentElement;
  const theme = config.remembered.theme;
  if (root && theme === 'system') root.removeAttribute('data-theme');
  else if (root && theme) root.setAttribute('data-theme', theme);
})();
)JS";

// Fills the first occurrence only and does not rescan, so a folder named "@CONFIG@" stays plain
// text. The marker must be present: replace() throws std::out_of_range for npos.
void replace(std::string& text, const std::string& marker, const std::string& value) {
  text.replace(text.find(marker), marker.size(), value);
}

// Starts as an empty object, not null, because the script reads `config.remembered.theme` even
// when nothing is remembered.
nlohmann::ordered_json remembered(const RememberedLook& look) {
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();
  if (look.theme) settings["theme"] = *look.theme;
  if (look.pane_widths)
    settings["paneWidths"] = {{"tree", look.pane_widths->tree}, {"side", look.pane_widths->side}};
  return settings;
}

}  // namespace

std::string host_page_script(const PageConfig& config, const char* channel) {
  const nlohmann::ordered_json settings = {{"mcpUrl", text_or_null(config.mcp_url)},
                                           {"ragUrl", text_or_null(config.rag_url)},
                                           {"folder", text_or_null(config.folder)},
                                           {"remembered", remembered(config.look)}};
  std::string script = kScript;
  replace(script, "@CHANNEL@", js_literal(channel));
  replace(script, "@CONFIG@", js_literal(settings));
  return script;
}

}  // namespace quarn
