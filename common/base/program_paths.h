// Where a program's files live, and how the Windows-style file names of the settings, logs and
// data files map onto the file system.
//
// Decisions, made here once for every program:
// - The program directory is the directory of the running executable, with a trailing "/". The
//   environment variable NIMBUS_PROGRAM_DIR, when set, takes its place (tests run programs on a
//   temporary directory this way).
// - A relative path ("Lib\db.ini") lies below the program directory; "\" and "/" both separate
//   components, and each component matches an existing entry without regard to ASCII letter case
//   (an existing spelling wins, so "Lib\db.ini" and "lib\qlog.ini" share one folder).
// - A drive-letter path ("c:\nimbuslog\") lies below the drive root, in a folder named after the
//   lower-case letter: <drive root>/c/nimbuslog/. The drive root is NIMBUS_DRIVE_ROOT, by default
//   the folder "drives/" below the program directory.
// - A path that already starts with "/" is used as it is.
// - An installed system keeps its settings files in /etc/nimbus-queue/: when NIMBUS_SETTINGS_DIR
//   names that folder, "Lib\<file>" (any letter case) is the file there when it exists there;
//   the program directory's Lib folder serves the others (a hand-run tree, files a program keeps
//   of its own).
// All functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

// Directory of the running program with a trailing "/"; empty when it cannot be found.
std::string GetProgramDir();

namespace qms {
// The running executable's own path, whatever NIMBUS_PROGRAM_DIR says (the programs that come
// with it, such as relaunch, lie beside it); empty when it cannot be found.
std::string RunningProgramPath();
}  // namespace qms

namespace qms {

// The drive root, with a trailing "/".
std::string DriveRoot();

// The folder of the daily logs, with a trailing "/": NIMBUS_LOG_DIR when set (an installed
// system's /var/log/nimbus-queue/), else "c:\nimbuslog\" below the drive root.
std::string LogFolder();

// Maps a Windows-style or relative path onto the file system as described above. A trailing
// separator is kept.
std::string MapPath(std::string_view path);

// Replaces every occurrence of `from` in `text` by `to`.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace qms
