// catsetup: the queues (category_msg) of the hall's database.
#include "setup/catsetup/category_setup_dlg.h"
#include "setup/frame/setup_app.h"

// Passes the command line, program name and help text to RunSetupProgram, with a callback that
// starts the dialog, runs it modally and returns 0 however it was closed.
int main(int argc, char** argv) {
  return qms::setup::RunSetupProgram(
      argc, argv, "catsetup",
      "Edits the queues: names, numbering, limits, ticket layout (with printterm from the\n"
      "program directory, or from beside catsetup), follow-up tip, media content, feeding queues.",
      [] {
        CCategorySetupDlg dialog;
        dialog.Start();
        dialog.exec();
        return 0;
      });
}
