// ctrsetup: the counters (counter_msg) of the hall's database.
#include "setup/ctrsetup/counter_setup_dlg.h"
#include "setup/frame/setup_app.h"

int main(int argc, char** argv) {
  return qms::setup::RunSetupProgram(
      argc, argv, "ctrsetup",
      "Edits the counters: names, device addresses, display texts, sound, queues served.", [] {
        CCounterSetupDlg dialog;
        dialog.Start();
        dialog.exec();
        return 0;
      });
}
