// The common frame of the setup tools catsetup, ctrsetup and stfsetup: the database named by
// "Lib\db.ini", a main window listing the records of one configuration table (a narrow ".."
// column, then the tool's columns, their layout kept with QSettings under the tool's name),
// "添加" (a modal editor on a new record, appended on OK), "删除" (the table's rows of the
// selected record's id deleted at once), "保存" (every listed record written, in list order,
// a failing one skipped) and "关闭" (nothing saved).
//
// Messages go through ReportToOperator with the program's name as caption: the programs show
// them in a message box, tests collect them. Window thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "common/db/ado_database.h"
#include "common/stores/config_store.h"

class QLineEdit;
class QPushButton;
class QTableWidget;
class QWidget;

namespace qms::setup {

// The message of a missing connection string, and the start of that of a database that does not
// open (followed by the connection string).
inline constexpr std::string_view kNoConnectionMessage =
    "无法检测到连接字符串，请检查  LIB 目录下是不是存在 db.ini 文件，或者此文件被损坏";
inline constexpr std::string_view kOpenFailedMessage =
    "数据打开失败, 请检查数据库文件是否存在. 连接串：";
// What a whole-number field that holds anything else says.
inline constexpr std::string_view kWholeNumberMessage = "请输入一个整数。";

// The name the programs' messages carry as caption ("catsetup", ...); set once by each program.
void SetProgramName(std::string name);
const std::string& ProgramName();
// Shows a message to the user (a message box captioned with the program's name).
void ShowMessage(std::string_view text);

// Reads the whole number of a field; otherwise says so, puts the focus on it and gives false.
bool ReadWholeNumber(QLineEdit* field, int32_t& value);

// Opens the database of "Lib\db.ini" ("%CurPath%" replaced by the program directory), saying why
// when it cannot.
bool OpenConfiguredDatabase(CADODatabase& db);

struct ColumnDef {
  QString title;
  bool centred = true;
  int width = 80;
};

class CSetupFrame : public QDialog {
 public:
  CSetupFrame(const QString& caption, const QString& profile_key, std::vector<ColumnDef> columns,
              int row_height, QWidget* parent = nullptr);
  ~CSetupFrame() override;

  // Opens the database and lists its records (start-up steps after the list is made).
  void Start();

  // The commands of the buttons and of a double-click, also called by tests.
  void Add();
  void Delete();
  void SaveAll();
  void Edit();

  QTableWidget* list() const { return list_; }
  CADODatabase& db() { return db_; }
  const qms::stores::ConfigStore& store() const { return store_; }
  // Redraws every cell from its record.
  void Refresh();
  // Adds "关于 <program>(&A)..." to the window's context menu: a small box with the program's
  // icon and "<program> 1.0 版".
  void AddAboutEntry(const QString& program);

 protected:
  virtual void LoadRecords() = 0;
  virtual int RecordCount() const = 0;
  // The text of a tool column (0 is the first column after "..").
  virtual QString Cell(int row, int column) const = 0;
  // Builds a new record, opens the editor on it; true when a record was appended.
  virtual bool AddRecord() = 0;
  // Opens the editor on a record; true when it was confirmed.
  virtual bool EditRecord(int row) = 0;
  // Deletes the record's rows from the table and drops the record.
  virtual void DeleteRecord(int row) = 0;
  virtual void SaveRecord(int row) = 0;

  void done(int result) override;

 private:
  void SaveLayout() const;

  QString profile_key_;
  QTableWidget* list_ = nullptr;
  CADODatabase db_;
  qms::stores::ConfigStore store_{&db_, nullptr};
};

// The frame holding one record per row, owned by the list.
template <typename Record>
class CRecordFrame : public CSetupFrame {
 public:
  using CSetupFrame::CSetupFrame;

  int RecordCount() const override { return static_cast<int>(records_.size()); }
  Record& record(int row) { return *records_[static_cast<size_t>(row)]; }
  const Record& record(int row) const { return *records_[static_cast<size_t>(row)]; }

 protected:
  std::vector<std::unique_ptr<Record>> records_;
};

}  // namespace qms::setup
