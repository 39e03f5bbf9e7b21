/*
 * Holds the full result of a statement or table in memory and turns edits of one row at a time
 * into insert or update statements. Open and OpenToAdd fill Impl, and typed reads convert the held
 * value when they are called. AddNew, Edit and the setters write straight into the row in memory,
 * with one change pending at most. Update sends the marked columns and merges the row that the
 * database returns, while Cancel puts the old state back. The database's mutex is held while a
 * statement runs or an error is recorded, so walking rows takes no lock.
 */
#include "common/db/ado_recordset.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/base/time_text.h"
#include "common/db/backend.h"
#include "common/db/schema.h"
#include "common/db/sql_translate.h"

namespace {

using qms::db::Rows;

bool IsNull(const CDbValue& v) {
  return std::holds_alternative<std::monostate>(v);
}

// Field values are held as null, int64_t, double or text; date-times as their text.
CDbValue Stored(const CDbValue& v) {
  // The typed reads test for int64_t and not for int32_t, so an integer has to be widened before
  // it goes into a row.
  if (const auto* i = std::get_if<int32_t>(&v)) return static_cast<int64_t>(*i);
  if (const auto* t = std::get_if<CDbTime>(&v)) {
    return *t ? CDbValue(FormatTimeText(**t)) : CDbValue(std::monostate());
  }
  return v;
}

// Column names compare without regard to the case of ASCII letters (other bytes as they are).
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). It also makes '@' (0x40) equal to '`'
    // (0x60), which is why the result must lie between 'a' and 'z' to count as a match.
    const unsigned char lower = x | 0x20;
    if (lower != (y | 0x20) || lower < 'a' || lower > 'z') return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool TextToDouble(std::string_view text, double* out) {
  // strtod needs a terminating zero, which a string_view does not promise, hence the copy.
  const std::string s(Trim(text));
  if (s.empty()) return false;
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // The whole text has to be consumed: "12abc" stops after "12" and is refused rather than read as
  // 12.
  if (end != s.c_str() + s.size()) return false;
  *out = d;
  return true;
}

// Goes through double for every kind of value, so one range test covers them all. *out is written
// only on success. Under the default rounding mode halves go to the even neighbour: 2.5 gives 2
// and 3.5 gives 4, and the text "2.5" gives 2 as well.
bool ToInt(const CDbValue& v, int32_t* out) {
  double d = 0;
  if (IsNull(v)) {
    d = 0;
  } else if (const auto* i = std::get_if<int64_t>(&v)) {
    d = static_cast<double>(*i);
  } else if (const auto* f = std::get_if<double>(&v)) {
    d = std::nearbyint(*f);
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    // Blank text skips the parser and leaves d at 0; text that is neither blank nor a number is
    // refused.
    if (!Trim(*s).empty() && !TextToDouble(*s, &d)) return false;
    d = std::nearbyint(d);
  } else {
    return false;
  }
  // Written as a negated "in range" test so that NaN, for which both comparisons are false, is
  // refused too. Converting an out-of-range double to int32_t would be undefined.
  if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) {
    return false;
  }
  *out = static_cast<int32_t>(d);
  return true;
}

bool ToDouble(const CDbValue& v, double* out) {
  double d = 0;
  if (const auto* i = std::get_if<int64_t>(&v)) {
    d = static_cast<double>(*i);
  } else if (const auto* f = std::get_if<double>(&v)) {
    d = *f;
  } else if (const auto* s = std::get_if<std::string>(&v)) {
    if (!Trim(*s).empty() && !TextToDouble(*s, &d)) return false;
  } else if (!IsNull(v)) {
    return false;
  }
  *out = d;
  return true;
}

bool ToText(const CDbValue& v, std::string* out) {
  if (const auto* s = std::get_if<std::string>(&v)) {
    *out = *s;
  } else if (const auto* i = std::get_if<int64_t>(&v)) {
    *out = std::to_string(*i);
  } else if (const auto* f = std::get_if<double>(&v)) {
    // to_chars without a precision writes the shortest text that reads back as the same double,
    // such as "0.1", which fits well within 64 characters. It adds no terminating zero, so the end
    // comes from the returned ptr.
    char buf[64];
    *out = std::string(buf, std::to_chars(buf, buf + sizeof buf, *f).ptr);
  } else {
    out->clear();
  }
  return true;
}

// Reads two digits at a fixed place; the caller must have checked that s reaches at least to at +
// 1.
bool Digits(std::string_view s, std::size_t at, int* value) {
  const char a = s[at];
  const char b = s[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  *value = (a - '0') * 10 + (b - '0');
  return true;
}

// The common forms of a stored date-time, "YYYY-MM-DD" and "YYYY-MM-DD HH:MM:SS" (also with
// "T", and with anything but a digit after the seconds), read the way sscanf reads them below;
// *fields is the number of fields sscanf would have read. False for every other text.
bool ReadPlainTime(std::string_view s, int* year, int* month, int* day, int* hour, int* minute,
                   int* second, int* fields) {
  // The length test comes first because the fixed positions below are indexed without further
  // checks.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  int century = 0, years = 0;
  if (!Digits(s, 0, &century) || !Digits(s, 2, &years) || !Digits(s, 5, month) ||
      !Digits(s, 8, day)) {
    return false;
  }
  *year = century * 100 + years;
  if (s.size() == 10) {
    *fields = 3;
    return true;
  }
  // With a third digit after the seconds, "%d" would read a longer number, so that text is left to
  // sscanf: "10:20:305" gives second 305, which ToTime then refuses.
  if (s.size() < 19 || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':' ||
      (s.size() > 19 && s[19] >= '0' && s[19] <= '9')) {
    return false;
  }
  if (!Digits(s, 11, hour) || !Digits(s, 14, minute) || !Digits(s, 17, second)) return false;
  *fields = 7;
  return true;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS[.fraction]" (or with "T"), local time.
bool ToTime(const CDbValue& v, CDbTime* out) {
  if (IsNull(v)) {
    *out = std::nullopt;
    return true;
  }
  const auto* s = std::get_if<std::string>(&v);
  if (s == nullptr) return false;
  if (Trim(*s).empty()) {
    *out = std::nullopt;
    return true;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Stays a space when ReadPlainTime succeeds, as that function has already checked the separator;
  // the test of sep below then passes.
  char sep = ' ';
  int n = 0;
  if (!ReadPlainTime(*s, &year, &month, &day, &hour, &minute, &second, &n)) {
    n = std::sscanf(s->c_str(), "%d-%d-%d%c%d:%d:%d", &year, &month, &day, &sep, &hour, &minute,
                    &second);
  }
  // Three fields are a bare date, and time fields that were not read stay 0: "2024-01-02 10" is
  // taken as 10:00:00. Second 60 is let through for leap seconds. The day is tested against 31
  // whatever the month, so "2024-02-31" reaches MakeLocalTime.
  if (n < 3 || (n > 3 && sep != ' ' && sep != 'T') || month < 1 || month > 12 || day < 1 ||
      day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
    return false;
  }
  *out = qms::MakeLocalTime(year, month, day, hour, minute, second);
  return true;
}

const CADOException kNotOpen(-1, "the recordset is not open");

// The columns names were last found in, by where the name's text lies: the programs name
// columns with the same literal texts in every result of the same statement. An entry serves
// a result only when the column at its place there has that name and no other column has it
// too; otherwise the columns are searched. One table per thread, as recordsets are used by one
// thread at a time.
struct NameLookup {
  // Only compared with the address of a later name and never read through, so it may outlive the
  // text it pointed to.
  const char* data = nullptr;
  std::size_t size = 0;
  std::size_t column = 0;
};
constexpr int kLookupBits = 9;
thread_local std::array<NameLookup, std::size_t{1} << kLookupBits> t_lookups;

// The address and length of the text are mixed by the multiplication, and the top kLookupBits bits
// are kept: a shift by 55 leaves 9 bits, a slot from 0 to 511. Two names may share a slot; the
// later search result then replaces the earlier one.
std::size_t LookupSlot(std::string_view name) {
  const auto key = reinterpret_cast<std::uintptr_t>(name.data()) ^ name.size();
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - kLookupBits));
}

}  // namespace

// The whole state of a recordset. Close replaces it with a fresh object, so a new member needs a
// default that suits a closed recordset.
struct CADORecordset::Impl {
  enum class Mode { kNone, kAdd, kEdit };

  bool open = false;
  // Where changes go; empty when the source names no single table. Worked out from the
  // statement when first needed: most results are only read.
  mutable std::string table;
  mutable std::string statement;  // the select statement while its table is not worked out
  // A non-empty statement means that table is not yet valid, so read the table through this method
  // and not from the member. The statement is cleared even when no single table is found, so the
  // work is done once and the empty answer is kept.
  const std::string& Table() const {
    if (!statement.empty()) {
      table = qms::db::SourceTable(statement);
      statement.clear();
    }
    return table;
  }
  std::vector<std::string> columns;
  std::vector<std::vector<CDbValue>> rows;
  std::ptrdiff_t pos = 0;  // -1 before the first row, rows.size() past the last

  Mode mode = Mode::kNone;
  std::vector<CDbValue> original;  // the row before Edit
  // One flag per column, set up by Begin and meaningful only while a change is pending. Merge may
  // add columns without extending it; the next Begin sizes it again.
  std::vector<bool> changed;
  std::ptrdiff_t pos_before_add = 0;

  CADOException error;

  std::ptrdiff_t count() const { return static_cast<std::ptrdiff_t>(rows.size()); }
  bool HasRow() const { return open && pos >= 0 && pos < count(); }

  // Whether no two columns share a name (without regard to case); worked out when first needed.
  enum class Unique { kUnknown, kYes, kNo };
  mutable Unique unique = Unique::kUnknown;

  // Compares each pair of columns, with the cheap length test first, and keeps the answer. Code
  // that changes columns must set unique back to kUnknown.
  bool UniqueNames() const {
    if (unique == Unique::kUnknown) {
      unique = Unique::kYes;
      for (std::size_t i = 0; i < columns.size() && unique == Unique::kYes; ++i) {
        const std::size_t size = columns[i].size();
        for (std::size_t j = i + 1; j < columns.size(); ++j) {
          if (columns[j].size() == size && SameName(columns[i], columns[j])) {
            unique = Unique::kNo;
            break;
          }
        }
      }
    }
    return unique == Unique::kYes;
  }

  int Column(std::string_view name) const {
    NameLookup& l = t_lookups[LookupSlot(name)];
    // The name is checked again because this result may have other columns, or the same address
    // may now hold another text. Uniqueness matters because the search below gives the first
    // match: if the slot says 3 and this result has the name at 1 and 3, the answer must still be
    // 1.
    if (l.data == name.data() && l.size == name.size() && l.column < columns.size() &&
        SameName(columns[l.column], name) && UniqueNames()) {
      return static_cast<int>(l.column);
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (SameName(columns[i], name)) {
        l = {name.data(), name.size(), i};
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  const CDbValue* Field(std::string_view name) const {
    const int c = HasRow() ? Column(name) : -1;
    return c < 0 ? nullptr : &rows[static_cast<std::size_t>(pos)][static_cast<std::size_t>(c)];
  }

  // Relies on pos not having moved since Begin: it is the row that was added, or the one that
  // original was copied from. Without a pending change it does nothing.
  void Cancel() {
    if (mode == Mode::kAdd) {
      rows.erase(rows.begin() + pos);
      pos = pos_before_add;
    } else if (mode == Mode::kEdit) {
      rows[static_cast<std::size_t>(pos)] = original;
    }
    mode = Mode::kNone;
  }

  void Begin(Mode m) {
    mode = m;
    changed.assign(columns.size(), false);
    // Has to be copied before the first new value is written, since both Cancel and the row match
    // in ChangeStatement need the old values. An added row has no use for it.
    if (m == Mode::kEdit) original = rows[static_cast<std::size_t>(pos)];
  }

  // Puts the values of a row read back after Update into the current row, adding columns the
  // source did not select.
  void Merge(const Rows& back) {
    for (std::size_t i = 0; i < back.columns.size(); ++i) {
      int c = Column(back.columns[i]);
      if (c < 0) {
        columns.push_back(back.columns[i]);
        unique = Unique::kUnknown;
        // Every row gets the new column, so that an index from Column is valid in all of them. The
        // other rows show null there, whatever the table holds.
        for (auto& row : rows) row.emplace_back(std::monostate());
        c = static_cast<int>(columns.size()) - 1;
      }
      rows[static_cast<std::size_t>(pos)][static_cast<std::size_t>(c)] = back.values[0][i];
    }
  }

  // The statement that stores the pending change, with its parameters.
  std::string ChangeStatement(std::string_view locator, std::vector<CDbValue>* params) const;

  bool Set(std::string_view column, CDbValue value);
};

// Parameters must be pushed in the order of their "?" marks: new values first, then the values
// that find the row. Changing name where the key c_id is 7 gives, quoting aside, "update t set
// name = ? where L = (select L from t where c_id = ? limit 1) returning *" with the new name and
// 7, L being the locator.
std::string CADORecordset::Impl::ChangeStatement(std::string_view locator,
                                                 std::vector<CDbValue>* params) const {
  const auto& row = rows[static_cast<std::size_t>(pos)];
  std::string names, marks, sets;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!changed[i]) continue;
    const std::string name = qms::db::QuoteIdentifier(columns[i]);
    names += (names.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ", ?";
    sets += (sets.empty() ? "" : ", ") + name + " = ?";
    params->push_back(row[i]);
  }
  if (mode == Mode::kAdd) {
    // An insert with empty column and value lists is not valid in every engine, so a new row with
    // no field set takes this form.
    if (names.empty()) return "insert into " + Table() + " default values returning *";
    return "insert into " + Table() + " (" + names + ") values (" + marks + ") returning *";
  }
  // Which row: by the table's key when the source holds it, else by every original value.
  const std::string& table = Table();
  const qms::db::TableDef* def = qms::db::FindTable(table);
  const int key = def != nullptr && !def->key.empty() ? Column(def->key) : -1;
  std::string match;
  auto add_match = [&](std::size_t i) {
    match += match.empty() ? "" : " and ";
    match += qms::db::QuoteIdentifier(columns[i]);
    // In SQL "= null" is never true, so a null original value needs "is null" and takes no
    // parameter.
    if (IsNull(original[i])) {
      match += " is null";
    } else {
      match += " = ?";
      params->push_back(original[i]);
    }
  };
  // Uses the original key, not the current one, so the row is still found when the key itself is
  // being changed.
  if (key >= 0 && !IsNull(original[static_cast<std::size_t>(key)])) {
    add_match(static_cast<std::size_t>(key));
  } else {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // For a table in the schema, columns that are not its own, such as computed ones, are left
      // out, since the inner select could not name them. For a table without a definition every
      // column is used.
      const bool in_table = def == nullptr || std::any_of(def->columns.begin(), def->columns.end(),
                                                          [&](const auto& c) {
                                                            return SameName(c.name, columns[i]);
                                                          });
      if (in_table) add_match(i);
    }
  }
  if (match.empty()) match = "1=1";
  // The inner select picks one physical row, so when several rows hold the same values just one of
  // them is changed.
  const std::string loc(locator);
  return "update " + table + " set " + sets + " where " + loc + " = (select " + loc + " from " +
         table + " where " + match + " limit 1) returning *";
}

// Refuses when there is no current row, no such column or no single table to write to; these
// refusals record nothing in last_error.
bool CADORecordset::Impl::Set(std::string_view column, CDbValue value) {
  const int c = HasRow() ? Column(column) : -1;
  if (c < 0 || Table().empty()) return false;
  // Must precede the write below, because Begin copies the row as it was and clears the flags.
  if (mode == Mode::kNone) Begin(Mode::kEdit);
  rows[static_cast<std::size_t>(pos)][static_cast<std::size_t>(c)] = Stored(value);
  changed[static_cast<std::size_t>(c)] = true;
  return true;
}

CADORecordset::CADORecordset(CADODatabase* db) : db_(db), impl_(new Impl) {}

// A change still pending is dropped here, not stored.
CADORecordset::~CADORecordset() {
  delete impl_;
}

// Records the error both here and on the database, and returns false so that callers can return
// the call itself. Open and Update call it while they hold the same mutex, so that mutex has to be
// one its owner can lock again.
bool CADORecordset::Fail(CADOException error) {
  impl_->error = error;
  if (db_ != nullptr) {
    std::lock_guard lock(db_->mutex());
    db_->Fail(std::move(error));
  }
  return false;
}

bool CADORecordset::Open(std::string_view source) {
  return Open(source, {});
}

bool CADORecordset::Open(std::string_view statement, const std::vector<CDbValue>& params) {
  // Done before any check, so a failed Open leaves the recordset closed, with the former rows and
  // pending change gone.
  Close();
  if (db_ == nullptr) return Fail(CADOException(-1, "the recordset has no database"));
  const bool is_select = qms::db::IsSelectSource(statement);
  const std::string table = is_select ? std::string() : qms::db::SourceTable(statement);
  if (!is_select && table.empty()) {
    return Fail(CADOException(-1, "the source is neither a statement nor a table name"));
  }
  std::string sql = is_select ? std::string(statement) : "select * from " + table;
  Rows rows;
  try {
    std::lock_guard lock(db_->mutex());
    qms::db::Backend* backend = db_->backend();
    if (backend == nullptr) return Fail(CADOException(-1, "the database is not open"));
    // The backend's error is read while the lock is held; after that, another thread's statement
    // could replace it.
    if (!backend->Execute(sql, params, &rows, nullptr)) return Fail(backend->error());
  } catch (const std::exception& e) {  // out of memory while fetching
    return Fail(CADOException(-1, e.what()));
  }
  impl_->open = true;
  impl_->table = table;
  if (is_select) impl_->statement = std::move(sql);
  impl_->columns = std::move(rows.columns);
  impl_->rows = std::move(rows.values);
  // With no rows, pos 0 equals count(), so IsEOF is true at once.
  impl_->pos = 0;
  return true;
}

bool CADORecordset::OpenToAdd(std::string_view table) {
  Close();
  if (db_ == nullptr) return Fail(CADOException(-1, "the recordset has no database"));
  const qms::db::TableDef* def = qms::db::FindTable(table);
  if (def == nullptr) {
    return Fail(CADOException(-1, "not a table of the system: " + std::string(table)));
  }
  impl_->open = true;
  // Takes the name as the schema spells it, not as the caller did. With no rows yet, the recordset
  // is at its end until AddNew.
  impl_->table = std::string(def->name);
  impl_->columns.reserve(def->columns.size());
  for (const qms::db::ColumnDef& c : def->columns) impl_->columns.emplace_back(c.name);
  return true;
}

// Also clears the last error, so read last_error before closing or opening again.
void CADORecordset::Close() {
  *impl_ = Impl();
}

bool CADORecordset::IsOpen() const {
  return impl_->open;
}

bool CADORecordset::IsEOF() const {
  // A closed recordset counts as being at its end, so a loop over a failed Open stops without a
  // pass.
  return !impl_->open || impl_->pos >= impl_->count();
}

void CADORecordset::MoveNext() {
  // Dropping a new row first goes back to the row before it: with 3 rows and pos 1, AddNew moves
  // to 3, and MoveNext then returns to 1 and ends on 2.
  impl_->Cancel();
  if (impl_->pos < impl_->count()) ++impl_->pos;
}

int CADORecordset::GetRecordCount() const {
  // Includes a new row that has not been stored yet.
  return impl_->open ? static_cast<int>(impl_->rows.size()) : -1;
}

// Reads the row in memory, so a value that was set but not yet stored by Update is already seen
// here.
bool CADORecordset::GetFieldValue(std::string_view column, int32_t& value) const {
  const CDbValue* v = impl_->Field(column);
  return v != nullptr && ToInt(*v, &value);
}

bool CADORecordset::GetFieldValue(std::string_view column, double& value) const {
  const CDbValue* v = impl_->Field(column);
  return v != nullptr && ToDouble(*v, &value);
}

bool CADORecordset::GetFieldValue(std::string_view column, std::string& value) const {
  const CDbValue* v = impl_->Field(column);
  return v != nullptr && ToText(*v, &value);
}

bool CADORecordset::GetFieldValue(std::string_view column, CDbTime& value) const {
  const CDbValue* v = impl_->Field(column);
  return v != nullptr && ToTime(*v, &value);
}

bool CADORecordset::IsFieldNull(std::string_view column) const {
  const CDbValue* v = impl_->Field(column);
  return v != nullptr && IsNull(*v);
}

bool CADORecordset::AddNew() {
  if (!impl_->open) return Fail(kNotOpen);
  if (impl_->Table().empty()) {
    return Fail(CADOException(-1, "the source names no single table"));
  }
  // Comes after the checks, so a refused AddNew keeps the pending change, and before pos is saved,
  // since pos may still point at a new row that is about to be removed.
  impl_->Cancel();
  impl_->pos_before_add = impl_->pos;
  impl_->rows.emplace_back(impl_->columns.size(), std::monostate());
  impl_->pos = impl_->count() - 1;
  impl_->Begin(Impl::Mode::kAdd);
  return true;
}

bool CADORecordset::Edit() {
  // Runs first, even if Edit is then refused. After an unfinished AddNew it is the row that was
  // current before that gets edited.
  impl_->Cancel();
  if (!impl_->HasRow()) return Fail(CADOException(-1, "there is no current row"));
  if (impl_->Table().empty()) {
    return Fail(CADOException(-1, "the source names no single table"));
  }
  impl_->Begin(Impl::Mode::kEdit);
  return true;
}

bool CADORecordset::SetFieldValue(std::string_view column, int32_t value) {
  return impl_->Set(column, value);
}

bool CADORecordset::SetFieldValue(std::string_view column, double value) {
  return impl_->Set(column, value);
}

bool CADORecordset::SetFieldValue(std::string_view column, std::string_view value) {
  return impl_->Set(column, std::string(value));
}

bool CADORecordset::SetFieldValue(std::string_view column, const CDbTime& value) {
  return impl_->Set(column, value);
}

bool CADORecordset::SetFieldNull(std::string_view column) {
  return impl_->Set(column, std::monostate());
}

bool CADORecordset::Update() {
  Impl& m = *impl_;
  // With nothing pending this succeeds on an open recordset. Beyond this point db_ cannot be null,
  // since a pending change needs an open recordset and both ways of opening refuse a null
  // database.
  if (m.mode == Impl::Mode::kNone) return m.open;
  // An Edit that set no field runs no statement. A new row without set fields is still inserted,
  // with the table's defaults.
  if (m.mode == Impl::Mode::kEdit &&
      std::none_of(m.changed.begin(), m.changed.end(), [](bool b) { return b; })) {
    m.mode = Impl::Mode::kNone;
    return true;
  }
  Rows back;
  try {
    std::lock_guard lock(db_->mutex());
    qms::db::Backend* backend = db_->backend();
    if (backend == nullptr) {
      m.Cancel();
      return Fail(CADOException(-1, "the database is not open"));
    }
    std::vector<CDbValue> params;
    const std::string sql = m.ChangeStatement(backend->RowLocator(), &params);
    if (!backend->Execute(sql, params, &back, nullptr)) {
      m.Cancel();
      return Fail(backend->error());
    }
  } catch (const std::exception& e) {
    m.Cancel();
    return Fail(CADOException(-1, e.what()));
  }
  // The statement ran but returned no row, which for an update means that none matched the
  // original values any more.
  if (back.values.empty()) {
    m.Cancel();
    return Fail(CADOException(-1, "the row to change was not found; it was changed or deleted"));
  }
  // Takes over what the database really stored, including defaults and columns that were not
  // selected. It reads the first returned row, so the empty case has to be dealt with before.
  m.Merge(back);
  m.mode = Impl::Mode::kNone;
  return true;
}

CADOException CADORecordset::last_error() const {
  return impl_->error;
}
