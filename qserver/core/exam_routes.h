// CExamRoutes: the examination database and the route of an examination client through the item
// queues, with the male and female variants ("-boy"/"-girl") of an item where the hall has them.
// The database is opened at start-up ("Lib\tjsj.ini"); while it is closed there are no routes.
//
// Part of the queue core: used on the core's one thread (see data_face.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/db/ado_database.h"
#include "common/stores/exam_store.h"
#include "qserver/core/config_reads.h"

class CExamRoutes {
 public:
  explicit CExamRoutes(CConfigReads& config) : config_(config) {}

  // The items of the card's examination in order, and those already done.
  void GetExamRoute(std::string_view card, bool male, std::vector<std::string>& items,
                    std::vector<std::string>& done);

  CADODatabase& db() { return db_; }

 private:
  CConfigReads& config_;
  CADODatabase db_;
  qms::stores::ExamStore exam_{&db_};
};
