// CADORecordset: the rows of one statement or table on a CADODatabase, held in memory once
// opened, so that walking them never interferes with other threads' statements on the shared
// connection. Scrollable. Rows can be added (AddNew ... Update) and changed (Edit ... Update);
// after Update of a new row every column, the automatic counter c_id included, is readable.
//
// A recordset belongs to one thread at a time; open it, walk it and close it within one operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/db/ado_database.h"
#include "common/db/db_value.h"

class CADORecordset {
 public:
  explicit CADORecordset(CADODatabase* db);
  ~CADORecordset();
  CADORecordset(const CADORecordset&) = delete;
  CADORecordset& operator=(const CADORecordset&) = delete;

  // A source that begins (after white space) with "select " in any case runs as a statement;
  // anything else opens the table of that name.
  bool Open(std::string_view source);
  // A statement with "?" placeholders bound to params.
  bool Open(std::string_view statement, const std::vector<CDbValue>& params);
  // An empty recordset of one of the system's tables (common/db/schema.h), with the table's
  // columns, for adding rows: no statement runs until Update. False for any other table.
  bool OpenToAdd(std::string_view table);
  void Close();
  bool IsOpen() const;

  bool IsEOF() const;
  void MoveNext();
  // Number of rows; -1 when it cannot be told.
  int GetRecordCount() const;

  // Typed reads of the current row, columns named without regard to case. A null or empty field
  // gives 0, 0.0, the empty text or a null date-time; a text converts to a number when it holds
  // one. False (out value unchanged) when the column does not exist, there is no row or the value
  // does not convert.
  bool GetFieldValue(std::string_view column, int32_t& value) const;
  bool GetFieldValue(std::string_view column, double& value) const;
  bool GetFieldValue(std::string_view column, std::string& value) const;
  bool GetFieldValue(std::string_view column, CDbTime& value) const;
  // False also when the column does not exist or there is no row.
  bool IsFieldNull(std::string_view column) const;

  // Adding and changing rows. Rows come from a table or a "select ... from <table>" statement.
  // A row is identified by its table's key column (c_id, queue_id, window_id, work_id, p_name)
  // when the source holds it, otherwise by all its original values; Update changes one row and
  // reads it back, so defaults and the counter are readable afterwards. Setting a field without
  // AddNew or Edit starts an Edit of the current row. A failed Update drops the pending change
  // (a new row disappears, a changed row gets its old values back); so does moving, AddNew, Edit
  // or Close before Update.
  bool AddNew();
  bool Edit();
  bool SetFieldValue(std::string_view column, int32_t value);
  bool SetFieldValue(std::string_view column, double value);
  bool SetFieldValue(std::string_view column, std::string_view value);
  bool SetFieldValue(std::string_view column, const char* value) {
    return SetFieldValue(column, std::string_view(value));
  }
  bool SetFieldValue(std::string_view column, const CDbTime& value);
  bool SetFieldNull(std::string_view column);
  bool Update();

  CADOException last_error() const;

 private:
  struct Impl;
  bool Fail(CADOException error);
  CADODatabase* db_;
  Impl* impl_;
};
