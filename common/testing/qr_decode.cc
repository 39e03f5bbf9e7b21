/*
 * Runs an outside tool, waits for it and reads back the file it left in `work_dir`; a PDF is first
 * turned into a PNG and then takes the same path as a picture. The file names are fixed, so calls
 * that share a directory overwrite each other's files.
 */
#include "common/testing/qr_decode.h"

#include <fstream>
#include <sstream>

#include "common/testing/child_process.h"

namespace qms::testing {
namespace {

bool Run(const std::vector<std::string>& argv, const std::string& stdout_file) {
  ChildProcess::Options options;
  options.stdout_file = stdout_file;
  options.stderr_file = stdout_file + ".err";  // zbarimg's complaints about a missing D-Bus
  ChildProcess child(argv, options);
  // No exit code after 60 s counts as failure, and the destructor of `child` then ends the tool.
  const auto code = child.Wait(std::chrono::seconds(60));
  return code.has_value() && *code == 0;
}

}  // namespace

std::string DecodeQrCodes(const std::string& picture, const std::string& work_dir) {
  const std::string out = work_dir + "/zbarimg.txt";
  // The order matters: all code types are switched off first, then QR alone is switched on.
  if (!Run({"/usr/bin/zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", picture},
           out)) {
    return {};
  }
  std::ifstream in(out, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string DecodeQrCodesInPdf(const std::string& pdf, const std::string& work_dir, int dpi) {
  const std::string base = work_dir + "/qr-page";
  if (!Run({"/usr/bin/pdftoppm", "-r", std::to_string(dpi), "-singlefile", "-png", pdf, base},
           work_dir + "/pdftoppm.txt")) {
    return {};
  }
  // With -singlefile pdftoppm appends just ".png" to the base name, without a page number.
  return DecodeQrCodes(base + ".png", work_dir);
}

}  // namespace qms::testing
