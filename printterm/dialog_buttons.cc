/*
 * Builds the button row and wires it to the dialog's accept and reject slots.
 */
#include "printterm/dialog_buttons.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

void AddOkCancelRow(QDialog* dialog, QBoxLayout* layout) {
  auto* buttons = new QHBoxLayout;
  // The stretch comes before the buttons and takes the spare width, which pushes them to the right
  // edge.
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("确定"), dialog);
  auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}
