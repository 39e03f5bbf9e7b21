/*
 * Issues ticket numbers from a stored counter. GetNextClientNumber takes the counter from the
 * running command's copy or else from the store, brings it into its range, formats it with
 * TicketNumber and, when asked to advance, stores the successor before it returns the text. Each
 * failure is returned as an empty string, so a caller must take that as no ticket.
 */
#include "qserver/core/numbering.h"

#include "common/base/param_string.h"
#include "common/base/text_codec.h"
#include "common/base/wl_log.h"

namespace {

// Prefix and number, the digits padded with zeros until both fill `width` bytes.
std::string TicketNumber(const std::string& prefix, int32_t n, int32_t width) {
  std::string digits = std::to_string(n);
  // The width counts GBK bytes, so a two-byte character in the prefix fills two places. Prefix
  // "A", number 5 and width 4 give "A005"; a number already too long is left whole.
  const std::size_t used = qms::GbkLength(prefix) + digits.size();
  if (width > 0 && used < static_cast<std::size_t>(width)) {
    digits.insert(0, static_cast<std::size_t>(width) - used, '0');
  }
  return prefix + digits;
}

}  // namespace

std::string CNumbering::GetNextClientNumber(std::string_view queue_id, bool advance) {
  qms::stores::NumberCounter counter;
  bool found = false;
  std::string statement;
  if (copies_ != nullptr && !queue_id.empty() && copies_->Counter(queue_id, counter)) {
    found = true;
  } else if (!config_.ReadNumberCounter(queue_id, counter, found, &statement)) {
    LogTo(log_, "CDataFace::GetNextClientNumber 打开数据库失败, sql: " + statement, 1);
    return {};
  }
  if (!found) {
    LogTo(log_,
          "发生不该发生的错误，数据库里面没有生成客户号码所需的内容，检查数据库是否是正确版本", 1);
    return {};
  }
  const auto [prefix, first, last, next] = counter;
  if (first <= 0) return {};
  int32_t n = next < first ? first : next;
  // The bound is exclusive: with first 1 and last 100 a stored next of 100 starts again at 1, so
  // 99 is the highest number issued.
  if (last > 0 && n >= last) n = first;
  const std::string number = TicketNumber(prefix, n, global_.number_length);
  if (advance) {
    int32_t m = n + 1;
    if (last != 0 && m >= last) m = first;
    // A number whose counter did not move on would be handed out again by the next issue.
    const CDbStatus s = config_.SetNextNumber(queue_id, m);
    if (copies_ != nullptr) copies_->Advanced(queue_id, m, s.ok());
    if (!s) {
      LogTo(log_, "CDataFace::GetNextClientNumber " + s.message(), 1);
      return {};
    }
  }
  return number;
}

int32_t CNumbering::NumberValue(std::string_view number) {
  std::size_t i = 0;
  while (i < number.size() && !(number[i] >= '0' && number[i] <= '9') && number[i] != '-') ++i;
  return qms::AtolLike(number.substr(i));
}
