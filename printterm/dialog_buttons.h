// The "确定" / "取消" row at the foot of the terminal's dialogs: right-aligned, "确定" the default,
// accepting and rejecting the dialog. Window thread only.
#pragma once

class QBoxLayout;
class QDialog;

void AddOkCancelRow(QDialog* dialog, QBoxLayout* layout);
