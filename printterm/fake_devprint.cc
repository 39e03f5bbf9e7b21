// A printing library for tests: t_print_it appends one record per call to the file named by the
// environment variable FAKE_DEVPRINT_RECORD: the three arguments, each followed by a tab and its
// length in bytes, then a line end. Nothing is printed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/dev_plugin.h"

QMS_PLUGIN_EXPORT int t_print_it(const char* printer, const char* print_content,
                                 const char* paper) {
  const char* path = std::getenv("FAKE_DEVPRINT_RECORD");
  if (path == nullptr) return -1;
  std::string record;
  for (const char* arg : {printer, print_content, paper}) {
    const std::string text = arg != nullptr ? arg : "(null)";
    record += text + "\t" + std::to_string(text.size()) + "\t";
  }
  record += "\n";
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const bool ok = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  close(fd);
  return ok ? 0 : -1;
}
