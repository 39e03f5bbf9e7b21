/*
 * Writes the hall's state as metrics text for a monitoring system to fetch. The route gathers the
 * page count and the hub's state, and MetricsText does all the formatting from what it is given,
 * without touching the hub.
 */
#include "webhall/pages/metrics_routes.h"

#include <string_view>

namespace webhall {

namespace {

// A label value as the text format writes it: backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view text) {
  // Queue ids and names go inside quotes, so a quote in a name would otherwise end the label
  // early: a"b is written as a\"b.
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Writes the two header lines of a metric; they have to come before its samples.
void Family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
  out.append("# HELP ").append(name).append(" ").append(help).append("\n");
  out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

}  // namespace

std::string MetricsText(const HallState& state, bool server_up, std::size_t pages) {
  std::string out;
  Family(out, "nimbus_queue_server_up", "gauge",
         "1 while the web hall is connected to the queue server.");
  out += "nimbus_queue_server_up " + std::to_string(server_up ? 1 : 0) + "\n";

  // The format wants all samples of one metric together, so a single pass over the queues fills
  // two strings, each appended below its own header. Without queues the headers still appear, with
  // no samples.
  std::string tickets, waiting;
  for (const std::string& id : state.queue_order()) {
    const HallState::Queue* q = state.FindQueue(id);
    const std::string labels =
        "{queue=\"" + LabelValue(q->id) + "\",name=\"" + LabelValue(q->name) + "\"} ";
    tickets += "nimbus_queue_tickets" + labels + std::to_string(q->clients.size()) + "\n";
    waiting += "nimbus_queue_waiting" + labels + std::to_string(q->WaitingCount()) + "\n";
  }
  Family(out, "nimbus_queue_tickets", "gauge",
         "Tickets of the queue today, waiting or being served, as the server lists them.");
  out += tickets;
  Family(out, "nimbus_queue_waiting", "gauge", "Clients waiting in the queue.");
  out += waiting;

  Family(out, "nimbus_queue_calls_total", "counter",
         "Calls announced in the hall since the web hall started.");
  out += "nimbus_queue_calls_total " + std::to_string(state.calls_heard()) + "\n";
  Family(out, "nimbus_queue_pages", "gauge",
         "Pages (boards, kiosks, counter pages, dashboards, tickets) listening to the web hall.");
  out += "nimbus_queue_pages " + std::to_string(pages) + "\n";
  return out;
}

void MetricsRoutes::AddRoutes(RouteTable& table) {
  table.Get("/metrics", [this](RouteCall& c) {
    // The pages are counted before Read and passed in as a number, so the callback does not call
    // back into the hub while it is reading.
    const std::size_t pages = hub_.Pages().size();
    std::string text = hub_.Read(
        [pages](const HallState& state, bool up) { return MetricsText(state, up, pages); });
    c.reply(Text(c.req, Status::ok, std::move(text), "text/plain; version=0.0.4; charset=utf-8"));
  });
}

}  // namespace webhall
