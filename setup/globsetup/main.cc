// globsetup: the connection string of Lib/db.ini and the hall's global settings (z_global,
// g_param).
#include "setup/frame/setup_app.h"
#include "setup/globsetup/glob_setup_dlg.h"

int main(int argc, char** argv) {
  return qms::setup::RunSetupProgram(
      argc, argv, "globsetup",
      "Edits the connection string, network ports, number rules and other global settings.", [] {
        CGlobSetupDlg dialog;
        dialog.Start();
        dialog.exec();
        return 0;
      });
}
