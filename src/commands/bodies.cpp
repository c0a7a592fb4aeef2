/*
 * Registers three short commands whose bodies run inline, on the thread that delivers the page's
 * call. A link passes through open_link, which parses and tests it before the browser sees it.
 * Errors come back as the reply's text, and success is JSON null.
 */
#include "commands/bodies.hpp"

#include "commands/url.hpp"
#include "events/outbox.hpp"

namespace tovalo {

framework::Status open_link(platform::Browser& browser, const std::string& url) {
  auto parsed = parse_url(url);
  // Unparsable text and http links get the same message. The scheme test also stops file URLs, for
  // which parse_url succeeds with an empty href.
  if (!parsed || parsed->scheme != "https") return framework::fail(kOnlyHttpsLinks);
  // The normalised form, not the page's text: what the browser gets is what was checked.
  auto opened = browser.open_in_browser(parsed->href);
  if (!opened) return framework::fail(opened.error());
  return {};
}

void add_bridge_commands(CommandBodies& bodies, std::shared_ptr<platform::Browser> browser) {
  bodies.add("nubo_ready", {inject<Outbox>("outbox")},
             [](framework::App& app, const CommandArgs&) -> framework::Result<Json> {
               app.state<Outbox>().flush(app);
               return nullptr;
             });

  bodies.add("copy_text", {},
             [](framework::App& app, const CommandArgs& args) -> framework::Result<Json> {
               auto written = app.write_clipboard_text(args.text("text"));
               if (!written) return framework::fail(written.error());
               return nullptr;
             });

  // With a null browser the name stays unregistered, so invoke_handler returns false for it.
  if (browser) {
    bodies.add("open_link", {},
               [browser](framework::App&, const CommandArgs& args) -> framework::Result<Json> {
                 auto opened = open_link(*browser, args.text("url"));
                 if (!opened) return framework::fail(opened.error());
                 return nullptr;
               });
  }
}

}  // namespace tovalo
