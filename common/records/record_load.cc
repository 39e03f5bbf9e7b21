/*
 * Loads media only from non-empty text, but passes the queues' text on even when it is empty.
 */
#include "common/records/record_load.h"

#include "common/db/ado_recordset.h"

namespace qms::records {

void ReadMediaAndQueues(const CADORecordset& rs, std::string_view media_column,
                        std::string_view queues_column, CMediaContent& media,
                        CCategoryAttach& queues, CWlLog* log) {
  std::string xml;
  if (rs.GetFieldValue(media_column, xml) && !xml.empty()) media.Load(xml, log);
  // Emptied so that the media text cannot pass for queues if the next read leaves the string
  // unchanged.
  xml.clear();
  rs.GetFieldValue(queues_column, xml);
  queues.Load(xml, log);
}

}  // namespace qms::records
