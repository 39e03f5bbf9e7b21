// The common frame of the setup tools catsetup, ctrsetup and stfsetup: the database named by
// "Lib\db.ini", a main window listing the records of one configuration table (the tool's
// CRecordTableModel: a narrow ".." column, then the tool's columns, their layout kept with
// QSettings under the tool's name), "添加" (a modal editor on a new record, appended on OK),
// "删除" (asked first, then the table's rows of the selected record's key deleted at once),
// "保存" (every listed record written, in list order; what was not written is said once, with
// the reason) and "关闭" (asks first while a record has changes the database does not hold).
//
// Messages go through ReportToOperator with the program's name as caption: the programs show
// them in a message box, tests collect them. Window thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "common/db/ado_database.h"
#include "common/records/config_checks.h"
#include "common/stores/config_store.h"
#include "setup/frame/record_table_model.h"

class QLabel;
class QLineEdit;
class QTableView;
class QWidget;

namespace qms::setup {

// The message of a missing connection string, and the start of that of a database that does not
// open (followed by the connection string, its password masked).
inline constexpr std::string_view kNoConnectionMessage =
    "无法检测到连接字符串，请检查  LIB 目录下是不是存在 db.ini 文件，或者此文件被损坏";
inline constexpr std::string_view kOpenFailedMessage =
    "数据打开失败, 请检查数据库文件是否存在. 连接串：";
// What a whole-number field that holds anything else says, after the field's name.
using qms::records::kWholeNumberMessage;

// The name the programs' messages carry as caption ("catsetup", ...); set once by each program.
void SetProgramName(std::string name);
const std::string& ProgramName();
// Shows a message to the user (a message box captioned with the program's name).
void ShowMessage(std::string_view text);

// Reads the whole number of a field named `name` ("级别"), between min and max; otherwise says
// which field and what it takes, puts the focus on it and gives false.
bool ReadWholeNumber(QLineEdit* field, const QString& name, int32_t& value, int32_t min = INT32_MIN,
                     int32_t max = INT32_MAX);

// The limits of a text field (common/records/config_checks.h: the browser's administration holds
// its fields to the same rules).
using qms::records::TextRule;
// Reads a text field named `name` under the rule; otherwise says which field and what it takes,
// puts the focus on it and gives false.
bool ReadText(QLineEdit* field, const QString& name, const TextRule& rule, std::string& value);

// Opens the database of "Lib\db.ini" ("%CurPath%" replaced by the program directory), saying why
// when it cannot.
bool OpenConfiguredDatabase(CADODatabase& db);

class CSetupFrame : public QDialog {
 public:
  // `noun` names one record in the messages ("队列", "诊室", "员工").
  CSetupFrame(const QString& caption, const QString& profile_key, const QString& noun,
              int row_height, QWidget* parent = nullptr);
  ~CSetupFrame() override;

  // Opens the database and lists its records (start-up steps after the list is made).
  void Start();

  // The commands of the buttons and of a double-click, also called by tests.
  void Add();
  void Delete();
  // True when every record is in the database.
  bool SaveAll();
  void Edit();

  QTableView* list() const { return list_; }
  CRecordTableModel* model() const { return model_; }
  CADODatabase& db() { return db_; }
  const qms::stores::ConfigStore& store() const { return store_; }
  // The line beside the buttons that says what the last save did.
  QLabel* status_line() const { return status_; }
  // Adds "关于 <program>(&A)..." to the window's context menu: a small box with the program's
  // icon and "<program> 1.0 版".
  void AddAboutEntry(const QString& program);
  // True when another record of the list than `row` (-1: any) has the key.
  bool KeyInUse(const QString& key, int row) const;

  // Asks before unsaved changes are dropped.
  void reject() override;

 protected:
  // Shows the tool's table; called once by the tool's constructor.
  void SetModel(CRecordTableModel* model);
  // Builds a new record, opens the editor on it and appends it on OK.
  virtual void AddRecord() = 0;
  // Opens the editor on a record; true when the record has changed.
  virtual bool EditRecord(int row) = 0;
  // Whether the record may be deleted now, and why not (said to the user).
  virtual Outcome CheckDelete(int /*row*/) { return Outcome::Ok(); }
  // The extra line of the delete question ("" for none).
  virtual QString DeleteNote(int /*row*/) { return {}; }

  void done(int result) override;

 private:
  void SaveLayout() const;
  int SelectedRow() const;

  QString profile_key_;
  QString noun_;
  int row_height_;
  QTableView* list_ = nullptr;
  QLabel* status_ = nullptr;
  CRecordTableModel* model_ = nullptr;
  CADODatabase db_;
  qms::stores::ConfigStore store_{&db_, nullptr};
};

}  // namespace qms::setup
