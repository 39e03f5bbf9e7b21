/*
 * Fills a form from a copy of the given settings and writes the edits back to that copy in accept
 * alone, so after a cancel settings() still returns what was passed in.
 */
#include "printterm/print_term_set_dlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include "printterm/dialog_buttons.h"

CPrintTermSetDlg::CPrintTermSetDlg(const CPrintTermSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
  setWindowTitle(QStringLiteral("设置"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  servers_ = new QLineEdit(QString::fromStdString(settings.servers), this);
  servers_->setPlaceholderText(QStringLiteral("192.168.1.10:12013;192.168.1.11:12013"));
  servers_->setMinimumWidth(300);
  form->addRow(QStringLiteral("服务器："), servers_);
  printer_ = new QLineEdit(QString::fromStdString(settings.printer_name), this);
  form->addRow(QStringLiteral("打印机名字："), printer_);
  form->addRow(QString(), new QLabel(QStringLiteral("(如果为空，系统将选择缺省打印机打印)"), this));
  port_ = new QSpinBox(this);
  // The range starts at -1 because an absent port key loads as -1; with a minimum of 0 the box
  // would clamp it and accept would store 0.
  port_->setRange(-1, 65535);
  port_->setValue(settings.port);
  form->addRow(QStringLiteral("开放端口："), port_);
  layout->addLayout(form);
  auto_hide_ = new QCheckBox(QStringLiteral("启动后自动隐藏"), this);
  auto_hide_->setChecked(settings.auto_hide != 0);
  layout->addWidget(auto_hide_);
  auto_start_ = new QCheckBox(QStringLiteral("自动启动"), this);
  auto_start_->setChecked(settings.auto_start != 0);
  auto_start_->setEnabled(false);
  auto_start_->setVisible(false);
  layout->addWidget(auto_start_);
  AddOkCancelRow(this, layout);
}

// The values are stored before the base call, which closes the dialog and signals acceptance, so
// handlers already see them. auto_start is not read back. auto_hide becomes 0 or 1: a loaded -1
// shows as ticked and is stored as 1.
void CPrintTermSetDlg::accept() {
  settings_.servers = servers_->text().trimmed().toStdString();
  settings_.printer_name = printer_->text().trimmed().toStdString();
  settings_.port = port_->value();
  settings_.auto_hide = auto_hide_->isChecked() ? 1 : 0;
  QDialog::accept();
}
