/*
 * Serves the web pages and their assets from the page folder, reading the file anew for each
 * request. Fixed paths map to known file names, while names below /static/ come from the request
 * and must pass IsPageFileName before they are joined to the folder. A file that cannot be opened
 * gives a 404.
 */
#include "webhall/pages/page_files.h"

#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

namespace webhall {

namespace http = boost::beast::http;

namespace {

// The pages by their paths.
constexpr std::pair<std::string_view, std::string_view> kPages[] = {
    {"/", "index.html"},         {"/board", "board.html"},         {"/counter", "counter.html"},
    {"/kiosk", "kiosk.html"},    {"/dashboard", "dashboard.html"}, {"/favicon.ico", "favicon.svg"},
    {"/reports", "reports.html"}};

std::string MimeType(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".png")) return "image/png";
  if (path.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// Files below the page folder: one plain name of letters, digits, "_" and "-" with a known
// extension, so that no request can leave the folder.
bool IsPageFileName(std::string_view name) {
  // The last dot starts the extension and the part before it may hold no other dot, slash or
  // capital: "app.js" passes, while "a.b.js", "../a.js" and ".js" do not.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() > 64) return false;
  for (std::size_t i = 0; i < dot; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  const std::string_view ext = name.substr(dot);
  return ext == ".html" || ext == ".css" || ext == ".js" || ext == ".png" || ext == ".svg";
}

// `out` is left alone when the file cannot be opened; an empty file succeeds with an empty string.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

void SendFile(RouteCall& c, const std::string& path, const std::string& type,
              const char* cache_control) {
  std::string body;
  if (!ReadWholeFile(path, body)) return c.reply(NotFound(c.req));
  auto res = Text(c.req, Status::ok, std::move(body), type);
  res.set(http::field::cache_control, cache_control);
  c.reply(std::move(res));
}

}  // namespace

void PageFiles::AddRoutes(RouteTable& table) const {
  for (const auto& [path, file] : kPages) {
    table.Get(std::string(path), [this, file = std::string(file)](RouteCall& c) { Send(c, file); });
  }
  table.Get("/static/", [this](RouteCall& c) {
    const std::string name = c.path.substr(8);  // after "/static/"
    // This name contains a slash and would fail the check below, so it is matched first. It has
    // its own path and may be cached for a day, while other files are sent with "no-cache".
    if (name == "vendor/chart.js") {
      return SendFile(c, chart_js_, "text/javascript; charset=utf-8", "max-age=86400");
    }
    if (!IsPageFileName(name)) return c.reply(NotFound(c.req));
    Send(c, name);
  });
}

// The name is not checked here: callers pass one from kPages or one that IsPageFileName accepted.
// The type follows the file, so /favicon.ico is sent as SVG.
void PageFiles::Send(RouteCall& c, const std::string& file) const {
  SendFile(c, www_dir_ + "/" + file, MimeType(file), "no-cache");
}

bool PageFiles::Read(const std::string& file, std::string& out) const {
  return ReadWholeFile(www_dir_ + "/" + file, out);
}

}  // namespace webhall
