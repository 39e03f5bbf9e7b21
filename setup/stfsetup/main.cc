// stfsetup: the staff members (staffer_msg) of the hall's database.
#include "setup/frame/setup_app.h"
#include "setup/stfsetup/staffer_setup_dlg.h"

int main(int argc, char** argv) {
  return qms::setup::RunSetupProgram(
      argc, argv, "stfsetup", "Edits the staff members: id, name, password, department, queues.",
      [] {
        CStafferSetupDlg dialog;
        dialog.Start();
        dialog.exec();
        return 0;
      });
}
