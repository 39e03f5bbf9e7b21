/*
 * Presents records as a flat table with a marker column put in front of the caller's columns.
 * Column numbers from the view therefore run one ahead of those passed to Cell(). Changed and
 * stored flags are kept in states_, indexed by row, and the marker's tooltip is drawn from them;
 * the methods that set changed flags also notify the views.
 */
#include "setup/frame/record_table_model.h"

namespace qms::setup {

CRecordTableModel::CRecordTableModel(std::vector<ColumnDef> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)) {
  // Shifts the caller's columns by one: its column 0 is column 1 of the model.
  columns_.insert(columns_.begin(), ColumnDef{"..", true, 40});
}

int CRecordTableModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : Count();
}

int CRecordTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant CRecordTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Count()) return {};
  const ColumnDef& column = columns_[static_cast<size_t>(index.column())];
  switch (role) {
    case Qt::DisplayRole:
      // The marker column shows the same text in each row; view column 3 asks for Cell(row, 2).
      return index.column() == 0 ? QString("1") : Cell(index.row(), index.column() - 1);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(column.centred ? Qt::Alignment(Qt::AlignCenter)
                                                : Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      if (index.column() == 0 && IsChanged(index.row())) return QString("尚未保存");
      return {};
    default:
      return {};
  }
}

QVariant CRecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 ||
      section >= static_cast<int>(columns_.size())) {
    return {};
  }
  const ColumnDef& column = columns_[static_cast<size_t>(section)];
  if (role == Qt::DisplayRole) return column.title;
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(column.centred ? Qt::Alignment(Qt::AlignCenter)
                                              : Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

// The row is not checked here: it must have an entry in states_.
bool CRecordTableModel::IsChanged(int row) const {
  return states_[static_cast<size_t>(row)].changed;
}

bool CRecordTableModel::IsStored(int row) const {
  return states_[static_cast<size_t>(row)].stored;
}

void CRecordTableModel::MarkChanged(int row) {
  states_[static_cast<size_t>(row)].changed = true;
  // Covers the whole row, since one edit can alter several cells.
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void CRecordTableModel::MarkEveryRowChanged() {
  for (RowState& s : states_) s.changed = true;
  Redraw();
}

int CRecordTableModel::ChangedCount() const {
  int n = 0;
  for (const RowState& s : states_) n += s.changed ? 1 : 0;
  return n;
}

// Announces changed contents only, not added or removed rows. An empty table is skipped because it
// has no first or last cell to name.
void CRecordTableModel::Redraw() {
  if (Count() > 0) emit dataChanged(index(0, 0), index(Count() - 1, columnCount() - 1));
}

}  // namespace qms::setup
