// CPrintTermDlg ("打印内容配置"): the print terminal's main window and layout designer. On the
// left the design canvas on its ticket paper, below it what the paper shows; on the right "确定",
// "取消", "隐藏", "添加文字", "添加二维码", "添加图片", "测试", "设置" and "关于". The service
// behind it (the connections, the timers, the tray icon) is the CPrintTermApp it is given.
//
// "确定" writes the design file and closes the window (a file that cannot be written is reported
// and the window stays open, so no work is lost); "取消", the close box and Escape delete the
// design file and close it, after a question: a terminal asks whether to stop printing tickets
// ("退出") or only to hide ("隐藏"); a designer asks only when its design was changed ("保存",
// "不保存"). "返回" keeps the window. Window thread only.
#pragma once

#include <QDialog>
#include <QImage>
#include <string>

#include "common/base/font_text.h"
#include "common/msg/print_content.h"

class CDesignCanvas;
class CPrintTermApp;

class CPrintTermDlg : public QDialog {
 public:
  CPrintTermDlg(CPrintTermApp& app, std::string design_path, CPrintContent design,
                QWidget* parent = nullptr);
  ~CPrintTermDlg() override;

  // The buttons' actions, also for tests and scripts. New items are placed where they can be
  // seen (CDesignCanvas::PlaceFor).
  bool AddTextItem(const std::string& text, const CFontRecord& font);
  bool AddImageItem(const std::string& path);  // false when the file is not a bitmap
  // The code of the ticket's own page ("%TicketUrl%"), kDefaultQrSide square.
  void AddQrItem();
  void EditItem(std::size_t index);
  // Prints the design and says in a message box where it went or why it did not.
  void TestPrint();
  void OpenSettings();
  void ShowAbout();

  const CPrintContent& design() const { return design_; }
  CDesignCanvas* canvas() const { return canvas_; }
  CPrintTermApp& app() const { return app_; }

  void accept() override;
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Report(const std::string& text, const std::string& caption);
  // Asks before the window closes (see above); whether it may close now.
  bool MayClose();

  CPrintTermApp& app_;
  const std::string design_path_;
  CPrintContent design_;
  std::string opened_xml_;  // the design as the window opened it
  CDesignCanvas* canvas_ = nullptr;
  QImage background_;
};
