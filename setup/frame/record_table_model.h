// The records of one configuration table as the rows of a setup tool's main list. A tool declares
// once what its list shows and how a record reaches the database: its columns (title, alignment,
// width and how a cell reads the record) and its store operations (load every record, save one,
// delete one, the key). The cells are read from the records each time a row is drawn, so a change
// an editor made shows at the next redraw.
//
// The table also keeps, per row, whether the record has changes the database does not hold yet
// (added or changed since it was loaded or last saved) and whether a row of its key was in the
// database, so that the frame can ask before such changes are dropped and can delete a record
// that was never stored without a statement. Window thread only.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/db/ado_database.h"

namespace qms::setup {

struct ColumnDef {
  QString title;
  bool centred = true;
  int width = 80;
};

// The part of a record table the frame works with, whatever the record.
class CRecordTableModel : public QAbstractTableModel {
 public:
  // The columns after the ".." column that every list begins with.
  explicit CRecordTableModel(std::vector<ColumnDef> columns, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // Every column, the ".." column first.
  const std::vector<ColumnDef>& columns() const { return columns_; }

  // Replaces the rows by the table's records (each then unchanged and stored).
  virtual CDbStatus Load() = 0;
  // Writes one record; on success the row is unchanged and stored.
  virtual CDbStatus Save(int row) = 0;
  // Deletes the table's rows of the record's key; the row stays in the list.
  virtual CDbStatus DeleteStored(int row) = 0;
  // Drops the row and its record.
  virtual void Remove(int row) = 0;
  // The record's key, as messages name it.
  virtual QString Key(int row) const = 0;

  bool IsChanged(int row) const;
  bool IsStored(int row) const;
  void MarkChanged(int row);
  void MarkEveryRowChanged();
  int ChangedCount() const;
  // Redraws every cell of every row.
  void Redraw();

 protected:
  struct RowState {
    bool changed = false;
    bool stored = false;
  };
  virtual int Count() const = 0;
  virtual QString Cell(int row, int column) const = 0;
  std::vector<RowState> states_;

 private:
  std::vector<ColumnDef> columns_;
};

template <typename Record>
class CRecordTable : public CRecordTableModel {
 public:
  struct Column {
    ColumnDef def;
    std::function<QString(const Record&)> cell;
  };
  struct Store {
    std::function<CDbStatus(std::vector<std::unique_ptr<Record>>&)> load;
    std::function<CDbStatus(const Record&)> save;
    std::function<CDbStatus(const Record&)> remove;
    std::function<std::string(const Record&)> key;
  };

  CRecordTable(std::vector<Column> columns, Store store, QObject* parent = nullptr)
      : CRecordTableModel(Defs(columns), parent),
        cells_(std::move(columns)),
        store_(std::move(store)) {}

  Record& record(int row) { return *records_[static_cast<size_t>(row)]; }
  const Record& record(int row) const { return *records_[static_cast<size_t>(row)]; }
  // Every record but `except`.
  std::vector<Record*> Others(const Record* except) {
    std::vector<Record*> others;
    for (auto& r : records_) {
      if (r.get() != except) others.push_back(r.get());
    }
    return others;
  }

  // Appends a record that the database does not hold yet.
  void Append(std::unique_ptr<Record> record) {
    const int row = Count();
    beginInsertRows({}, row, row);
    records_.push_back(std::move(record));
    states_.push_back(RowState{true, false});
    endInsertRows();
  }

  CDbStatus Load() override {
    std::vector<std::unique_ptr<Record>> loaded;
    const CDbStatus status = store_.load(loaded);
    beginResetModel();
    records_ = std::move(loaded);
    states_.assign(records_.size(), RowState{false, true});
    endResetModel();
    return status;
  }
  CDbStatus Save(int row) override {
    const CDbStatus status = store_.save(record(row));
    if (status) states_[static_cast<size_t>(row)] = RowState{false, true};
    return status;
  }
  CDbStatus DeleteStored(int row) override { return store_.remove(record(row)); }
  void Remove(int row) override {
    beginRemoveRows({}, row, row);
    records_.erase(records_.begin() + row);
    states_.erase(states_.begin() + row);
    endRemoveRows();
  }
  QString Key(int row) const override { return QString::fromStdString(store_.key(record(row))); }

 protected:
  int Count() const override { return static_cast<int>(records_.size()); }
  QString Cell(int row, int column) const override {
    return cells_[static_cast<size_t>(column)].cell(record(row));
  }

 private:
  static std::vector<ColumnDef> Defs(const std::vector<Column>& columns) {
    std::vector<ColumnDef> defs;
    for (const Column& c : columns) defs.push_back(c.def);
    return defs;
  }

  std::vector<Column> cells_;
  Store store_;
  std::vector<std::unique_ptr<Record>> records_;
};

// The cell of a text field of the record.
template <typename Record>
std::function<QString(const Record&)> TextCell(std::string Record::*field) {
  return [field](const Record& r) { return QString::fromStdString(r.*field); };
}

}  // namespace qms::setup
