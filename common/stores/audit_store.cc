/*
 * Adds audit entries to web_audit through a recordset and reads them back for a time range. Append
 * and List name the columns separately, so a new field has to be added to both.
 */
#include "common/stores/audit_store.h"

#include <string>

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"

namespace qms::stores {

CDbStatus AuditStore::Append(AuditEntry* entry) const {
  CADORecordset rs(db_);
  if (!rs.OpenToAdd("web_audit") || !rs.AddNew()) return CDbStatus(rs.last_error());
  rs.SetFieldValue("u_time", CDbTime(entry->when));
  rs.SetFieldValue("u_account", entry->account);
  rs.SetFieldValue("u_address", entry->address);
  rs.SetFieldValue("u_what", entry->what);
  rs.SetFieldValue("u_before", entry->before);
  rs.SetFieldValue("u_after", entry->after);
  if (!rs.Update()) return CDbStatus(rs.last_error());
  // Readable only after Update, when the database has given the row its id.
  rs.GetFieldValue("u_id", entry->id);
  return CDbStatus();
}

CDbStatus AuditStore::List(std::time_t from, std::time_t to, int limit,
                           std::vector<AuditEntry>* out) const {
  CADORecordset rs(db_);
  // A limit of 0 or less becomes 1. The second sort key, u_id, puts entries of the same second in
  // a fixed order, the later one first.
  if (!rs.Open("select top " + std::to_string(limit > 0 ? limit : 1) +
                   " * from web_audit where u_time >= ? and u_time < ? order by u_time desc, "
                   "u_id desc",
               {CDbTime(from), CDbTime(to)})) {
    return CDbStatus(rs.last_error());
  }
  // Earlier contents are dropped only once the query succeeded.
  out->clear();
  for (; !rs.IsEOF(); rs.MoveNext()) {
    AuditEntry e;
    CDbTime when;
    rs.GetFieldValue("u_id", e.id);
    rs.GetFieldValue("u_time", when);
    e.when = when.value_or(0);
    rs.GetFieldValue("u_account", e.account);
    rs.GetFieldValue("u_address", e.address);
    rs.GetFieldValue("u_what", e.what);
    rs.GetFieldValue("u_before", e.before);
    rs.GetFieldValue("u_after", e.after);
    out->push_back(std::move(e));
  }
  return CDbStatus();
}

}  // namespace qms::stores
