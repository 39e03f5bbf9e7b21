// Qt's own texts in Simplified Chinese: the standard buttons of message boxes (是/否, 确定,
// 取消), the context menus of text fields. Called once, after the application object exists, on
// its thread.
#pragma once

// Installs Qt's Chinese translations ("qtbase_zh_CN.qm" from Qt's translation folder) into the
// application; false when the file is not there (the texts stay English).
bool InstallQtChinese();
