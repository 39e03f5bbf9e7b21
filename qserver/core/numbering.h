// CNumbering: the ticket numbers. Each queue has a number counter of its own (a prefix, the first
// number, an exclusive bound and the next number) and the hall has one for tickets of no queue; a
// number is the prefix and the digits, padded with zeros to the hall's number length. A number is
// handed out only once its counter has moved on, so that it is never handed out twice.
//
// Part of the queue core: used on the core's one thread (see data_face.h), like the store it reads
// through. It holds no rows; the hall's settings belong to the core.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/records/global_data.h"
#include "common/stores/config_store.h"

class CADODatabase;
class CWlLog;

class CNumbering {
 public:
  CNumbering(CADODatabase* db, CWlLog* log, const CGlobalData& global)
      : log_(log), config_(db, log), global_(global) {}

  // The next ticket number of the queue's counter, or of the global counter for an empty id;
  // empty when the queue has no counter of its own or the counter cannot be read or (with
  // `advance`) moved on.
  std::string GetNextClientNumber(std::string_view queue_id, bool advance);

  // The numeric part of a ticket number ("A005" is 5).
  static int32_t NumberValue(std::string_view number);

 private:
  CWlLog* log_;
  qms::stores::ConfigStore config_;
  const CGlobalData& global_;
};
