/*
 * Builds modal questions and button rows, and sorts a database engine's error text into a few
 * Chinese reasons. Both question functions run a message box and compare the clicked button with
 * the ones they added, so the result does not depend on button order or captions.
 */
#include "setup/frame/dialog_helpers.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

#include "common/db/connection_string.h"
#include "setup/frame/setup_frame.h"

namespace qms::setup {

QDialogButtonBox* OkCancelRow(QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton("确定", QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons->addButton("取消", QDialogButtonBox::RejectRole);
  // accept and reject are virtual, so a dialog that overrides accept(), as the attached-queue and
  // media dialogs do, gets its own check run by this connection.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

bool Ask(QWidget* parent, const QString& text, const QString& yes, const QString& no) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(ProgramName()), text,
                  QMessageBox::NoButton, parent);
  QPushButton* yes_button = box.addButton(yes, QMessageBox::YesRole);
  QPushButton* no_button = box.addButton(no, QMessageBox::NoRole);
  // Enter and Escape both lead to "no"; a yes takes a deliberate choice of the other button.
  box.setDefaultButton(no_button);
  box.setEscapeButton(no_button);
  box.exec();
  return box.clickedButton() == yes_button;
}

CloseAnswer AskBeforeClosing(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(ProgramName()), text,
                  QMessageBox::NoButton, parent);
  QPushButton* save = box.addButton("保存", QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton("不保存", QMessageBox::DestructiveRole);
  QPushButton* stay = box.addButton("返回", QMessageBox::RejectRole);
  box.setDefaultButton(save);
  // Escape or closing the box means staying, so unsaved work is not dropped by dismissing the
  // question.
  box.setEscapeButton(stay);
  box.exec();
  if (box.clickedButton() == save) return CloseAnswer::kSave;
  if (box.clickedButton() == discard) return CloseAnswer::kDiscard;
  return CloseAnswer::kStay;
}

// The first matching group of words wins, so the order of the tests matters. The search is
// case-sensitive, hence both "UNIQUE" and "unique". Example: "database is locked" gives the reason
// for a locked database, followed by that text in brackets; a text matching no group gives the
// general refusal.
std::string DbReason(const CDbStatus& status) {
  const std::string engine = qms::db::RedactConnectionString(status.message());
  auto has = [&engine](const char* word) { return engine.find(word) != std::string::npos; };
  std::string reason;
  if (has("readonly") || has("read-only") || has("read only")) {
    reason = "数据库只读，不能写入（检查数据库文件及其目录的写权限，或连接串的 Mode=Read）";
  } else if (has("locked") || has("busy")) {
    reason = "数据库被其他程序锁住，请稍后再试";
  } else if (has("no connection") || has("connection") || has("server closed") || has("terminat")) {
    reason = "与数据库的连接已断开";
  } else if (has("UNIQUE") || has("unique") || has("duplicate")) {
    reason = "已有同样编号的记录";
  } else if (has("too long") || has("value too")) {
    reason = "内容超出数据库列的长度";
  } else {
    reason = "数据库拒绝了这次写入";
  }
  if (!engine.empty()) reason += "（" + engine + "）";
  return reason;
}

}  // namespace qms::setup
