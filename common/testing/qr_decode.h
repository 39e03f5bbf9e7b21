// Test support: the texts of the QR codes in a picture (PNG, PPM) or a PDF's first page, read back
// with zbarimg (a PDF is rasterised with pdftoppm first, at `dpi`). Empty when nothing was found or
// a tool failed. `work_dir` receives the intermediate files.
#pragma once

#include <string>

namespace qms::testing {

std::string DecodeQrCodes(const std::string& picture, const std::string& work_dir);
std::string DecodeQrCodesInPdf(const std::string& pdf, const std::string& work_dir, int dpi = 300);

}  // namespace qms::testing
