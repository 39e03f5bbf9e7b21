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
  // The copies of the queues the running command has read (the core keeps them): a queue's counter
  // is taken from there when the command has read the queue, and the copy follows the advance.
  class QueueCopies {
   public:
    virtual ~QueueCopies() = default;
    // False when the command has not read that queue.
    virtual bool Counter(std::string_view queue_id, qms::stores::NumberCounter& counter) = 0;
    // The queue's counter was moved on to `next` (stored) or could not be (the copy is dropped).
    virtual void Advanced(std::string_view queue_id, int32_t next, bool stored) = 0;
  };

  CNumbering(CADODatabase* db, CWlLog* log, const CGlobalData& global,
             QueueCopies* copies = nullptr)
      : log_(log), config_(db, log), global_(global), copies_(copies) {}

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
  QueueCopies* copies_;
};
