// What the setup tools' windows share besides the record list: the "确定"/"取消" row of a dialog,
// a question with two or three answers, and the Chinese reason of a failed database call.
// Window thread only.
#pragma once

#include <QDialogButtonBox>
#include <QString>
#include <string>

#include "common/db/ado_database.h"

class QDialog;

class QWidget;

namespace qms::setup {

// A "确定" (default) and "取消" row wired to the dialog's accept and reject.
QDialogButtonBox* OkCancelRow(QDialog* dialog);

// Asks a question with the answers `yes` and `no` (Escape answers no); true for yes.
bool Ask(QWidget* parent, const QString& text, const QString& yes, const QString& no);

// The answer to "save before closing?".
enum class CloseAnswer { kSave, kDiscard, kStay };
CloseAnswer AskBeforeClosing(QWidget* parent, const QString& text);

// Why a database call failed, in words an administrator can act on, the engine's own message in
// brackets (a password never appears in it).
std::string DbReason(const CDbStatus& status);

}  // namespace qms::setup
