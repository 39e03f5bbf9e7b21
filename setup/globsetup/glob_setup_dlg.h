// CGlobSetupDlg ("基础设置"): globsetup's one window — the connection string of "Lib\db.ini",
// the network ports, the number rules, field lengths and organisation code of z_global and the
// named values of g_param (the hall address for the code on the tickets among them). "确定" checks
// every field against where its value goes (ports 1 to 65535, each port its own), writes
// "Lib\db.ini" (even when the database did not open, so a wrong connection string can be repaired
// here) and then the database, and says once what it could not write and why; "取消" writes
// nothing, and asks first when a field was changed. Window thread only.
#pragma once

#include <QDialog>
#include <map>

#include "common/db/ado_database.h"
#include "common/records/global_data.h"

class QLineEdit;

class CGlobSetupDlg : public QDialog {
 public:
  explicit CGlobSetupDlg(QWidget* parent = nullptr);

  // Reads "Lib\db.ini", opens the database, reads the global data and fills the fields.
  void Start();
  void accept() override;
  // Asks before the typed changes are dropped.
  void reject() override;

  // The field of a caption ("播放器端口：", ...).
  QLineEdit* field(const QString& caption) const { return fields_.at(caption); }
  CADODatabase& db() { return db_; }

 private:
  QLineEdit* AddField(const QString& caption);
  void Fill();
  void AddHints();
  // False (said) when two ports have the same number.
  bool PortsDiffer(const CGlobalData& data);
  bool ReadGlobalData();

  std::map<QString, QString> FieldTexts() const;

  std::map<QString, QLineEdit*> fields_;
  std::map<QString, QString> shown_;  // the fields as filled at the start
  CADODatabase db_;
  CGlobalData data_;
};
