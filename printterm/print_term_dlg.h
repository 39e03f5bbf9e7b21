// CPrintTermDlg ("打印内容配置"): the print terminal's main window and layout designer. On the
// left the design canvas; on the right "确定", "取消", "隐藏", "添加文字", "添加图片", "测试",
// "设置" and "关于". When it opens it loads the printing entry, starts the connections to the
// servers (first attempt after 5 s, then every 5 s), the hide timer when auto hide is set, and the
// tray icon ("打印服务器"; a click shows the window again).
//
// Print jobs arrive on the connections' threads and are handed to this window's thread one at a
// time (the receiving thread waits until the job has been given to the printing library); only
// jobs addressed to this machine's address are printed, on the configured printer.
//
// "确定" writes the design file and closes the window (a file that cannot be written is reported
// and the window stays open, so no work is lost); "取消", the close box and Escape delete the
// design file and close it. Window thread only, except for the job hand-over.
#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>
#include <memory>
#include <string>

#include "common/base/font_text.h"
#include "common/msg/print_content.h"
#include "printterm/print_entry.h"
#include "printterm/print_term_settings.h"
#include "printterm/window_handoff.h"

class CDesignCanvas;
class CPrintTermNet;
class CWlLog;
class QSystemTrayIcon;

class CPrintTermDlg : public QDialog {
 public:
  static constexpr int kReconnectMs = 5000;
  static constexpr int kHideMs = 500;

  struct Options {
    CPrintTermSettings settings;
    std::string design_path;
    std::string local_address;
    std::string library = std::string(CPrintEntry::kLibraryName);
    CWlLog* log = nullptr;
  };

  CPrintTermDlg(Options options, CPrintContent design, QWidget* parent = nullptr);
  ~CPrintTermDlg() override;

  // The buttons' actions, also for tests and scripts.
  bool AddTextItem(const std::string& text, const CFontRecord& font);
  bool AddImageItem(const std::string& path);  // false when the file is not a bitmap
  void EditItem(std::size_t index);
  void TestPrint();
  void OpenSettings();
  void ShowAbout();
  void ShowFromTray();

  const CPrintContent& design() const { return design_; }
  CDesignCanvas* canvas() const { return canvas_; }
  const CPrintTermSettings& settings() const { return options_.settings; }
  CPrintTermNet* net() const { return net_.get(); }
  const CPrintEntry& entry() const { return entry_; }
  // The number of jobs handed to the printing library so far.
  int printed_jobs() const { return printed_jobs_; }

  void accept() override;
  void reject() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void OnPrintJob(const CPrintJob& job);
  void Report(const std::string& text, const std::string& caption);

  Options options_;
  CPrintContent design_;
  CDesignCanvas* canvas_ = nullptr;
  CPrintEntry entry_;
  CWindowHandoff handoff_;
  std::unique_ptr<CPrintTermNet> net_;
  QTimer reconnect_timer_;
  QTimer hide_timer_;
  QSystemTrayIcon* tray_ = nullptr;
  QImage background_;
  int printed_jobs_ = 0;
};
