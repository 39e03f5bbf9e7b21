// PageFiles: the hall's pages and their files from the page folder: each page at its path (the
// list below is the one place that names them), /static/ for the files the pages load, and
// Chart.js from the system. A name that could leave the folder is not found.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <string>

#include "webhall/http/route_table.h"

namespace webhall {

class PageFiles {
 public:
  PageFiles(std::string www_dir, std::string chart_js)
      : www_dir_(std::move(www_dir)), chart_js_(std::move(chart_js)) {}

  void AddRoutes(RouteTable& table) const;
  // Sends the file `file` of the page folder (404 when it is missing).
  void Send(RouteCall& c, const std::string& file) const;
  // The file's bytes; false when it cannot be read.
  bool Read(const std::string& file, std::string& out) const;

 private:
  const std::string www_dir_, chart_js_;
};

}  // namespace webhall
