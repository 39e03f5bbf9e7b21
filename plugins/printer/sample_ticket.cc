/*
 * Draws a small logo as a bitmap in memory, saves it, and returns print content XML whose first
 * tag refers to the saved file. Put supplies Logo with little-endian header fields and pixels.
 * MakeSampleTicket then joins the tags, with sample values or placeholders at the same positions.
 */
#include "plugins/printer/sample_ticket.h"

#include <cstdint>
#include <fstream>

namespace {

void Put(std::string& s, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A 96 x 96 logo: a dark blue disc with a white ring, on white.
std::string Logo() {
  // Rows are padded to a multiple of 4 bytes: (24 * 96 + 31) / 32 * 4 = 288. That is exactly 96 *
  // 3, so the resize below adds nothing here; at width 97 it would add one byte.
  const int w = 96, h = 96, row = ((24 * w + 31) / 32) * 4;
  std::string s = "BM";
  Put(s, 54 + row * h, 4);
  Put(s, 0, 4);
  Put(s, 54, 4);
  Put(s, 40, 4);
  Put(s, w, 4);
  Put(s, h, 4);
  Put(s, 1, 2);
  Put(s, 24, 2);
  Put(s, 0, 4);
  Put(s, row * h, 4);
  for (int i = 0; i < 4; ++i) Put(s, 0, 4);
  // A positive height in the header means bottom-up storage, so the last row goes out first.
  for (int y = h - 1; y >= 0; --y) {
    std::string line;
    for (int x = 0; x < w; ++x) {
      const int dx = x - w / 2, dy = y - h / 2, d2 = dx * dx + dy * dy;
      // Later tests override earlier ones, so the larger disc has to come before what lies on it.
      uint32_t rgb = 0xffffff;
      if (d2 < 46 * 46) rgb = 0x1f4e9c;
      if (d2 < 34 * 34 && d2 > 28 * 28) rgb = 0xffffff;
      if (d2 < 16 * 16) rgb = 0xe8a33c;
      Put(line, rgb, 3);  // blue, green, red in the file: Put writes the low byte first
    }
    line.resize(static_cast<std::size_t>(row), '\0');
    s += line;
  }
  return s;
}

}  // namespace

std::string MakeSampleTicket(const std::string& logo_path, bool layout) {
  // The unnamed stream closes at the end of this statement, so the file is complete before the XML
  // is returned.
  std::ofstream(logo_path, std::ios::binary) << Logo();
  auto tag = [](const char* font, int x, int y, const std::string& text, int flag = 0,
                int color = 0) {
    return "<tag font=\"" + std::string(font) + "\" color=\"" + std::to_string(color) +
           "\" bcolor=\"16777215\" pos_x=\"" + std::to_string(x) + "\" pos_y=\"" +
           std::to_string(y) + "\" range=\"0\" stretch=\"1\" index=\"-1\" flag=\"" +
           std::to_string(flag) + "\">" + text + "</tag>";
  };
  std::string xml = "<PrintContent driver_type=\"\">";
  xml += tag("", 24, 16, logo_path, 1);
  xml += tag("-40,0,0,0,700,0,0,0,134,3,2,1,2,黑体", 136, 30, "市第一人民医院");
  xml += tag("-28,0,0,0,400,0,0,0,134,3,2,1,2,宋体", 136, 82, "体检中心 · 欢迎光临");
  xml += tag("-30,0,0,0,400,0,0,0,134,3,2,1,2,宋体", 40, 150, "您的号码");
  // 0x0000c0 is written as 192 and gives the red number, so red is the low byte here, unlike the
  // colours in Logo.
  xml += tag("-120,0,0,0,700,0,0,0,134,3,2,1,2,黑体", 150, 190, layout ? "%ClientNumber%" : "A0012",
             0, layout ? 0x0000c0 : 0);
  xml += tag("-34,0,0,0,700,0,0,0,134,3,2,1,2,黑体", 40, 340,
             layout ? "业务：%CategoryShowName%" : "业务：内科门诊");
  xml += tag("-30,0,0,0,400,0,0,0,134,3,2,1,2,宋体", 40, 395,
             layout ? "您前面还有 %WaitCount% 人等候" : "您前面还有 5 人等候");
  xml += tag("-26,0,0,0,400,0,0,0,134,3,2,1,2,宋体", 40, 450,
             layout ? "%Year%-%Month%-%Day% %Hour%:%Minute%:%Second%" : "2026-12-14 09:30:05");
  xml += tag("-22,0,0,0,400,1,1,0,134,3,2,1,2,宋体", 40, 500, "请留意叫号，过号请重新取号");
  xml += "</PrintContent>";
  return xml;
}
