/*
 * Draws on small white image surfaces and reads the pixels back, so the expectations speak of
 * colours and of the bounding box of the ink, not of calls made. TextItem and ImageItem build the
 * items, Bmp24 and Bmp8TopDown assemble bitmap files byte by byte, and a Canvas takes the drawing.
 * The usual path is to measure with GetRect, draw, and compare the ink with the measured
 * rectangle. The font tests need WenQuanYi Zen Hei installed, since they expect that family by
 * name.
 */
#include "common/render/print_renderer.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "common/render/qr_code.h"
#include "common/testing/qr_decode.h"
#include "common/testing/temp_dir.h"

namespace {

using Mode = CPrintRenderer::Mode;

// An image surface filled with white, and helpers to read its pixels.
class Canvas {
 public:
  // A new image surface is zeroed, which reads as black, so without this white paint the untouched
  // pixels would count as ink for both Dark and NotWhite.
  Canvas(int w, int h) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cr_ = cairo_create(surface_);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
  }
  // The context holds its own reference to the surface, so both references have to be given up for
  // the pixels to be freed.
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  cairo_t* cr() const { return cr_; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  // 0xRRGGBB
  uint32_t At(int x, int y) const {
    // Cairo may hold drawing back, so it is finished before the pixel memory is read directly.
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // The stride is in bytes, so the row is found on the byte pointer and only then is x counted
    // in 32-bit pixels. The top byte of an RGB24 pixel is unused and is masked off, or comparisons
    // with 0xRRGGBB could fail.
    return reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff;
  }
  // The bounding box of the pixels for which `pick` holds; empty (0,0,0,0) when none.
  CPrintRect Box(const std::function<bool(uint32_t)>& pick) const {
    // The box starts inside out, so the first picked pixel sets all four edges: a single pixel at
    // (3, 7) gives 3, 7, 4, 8, with right and bottom outside as in CPrintRect. If nothing is
    // picked, right stays -1, which the return value tests.
    CPrintRect box{INT_MAX, INT_MAX, -1, -1};
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) {
        if (!pick(At(x, y))) continue;
        box.left = std::min<int64_t>(box.left, x);
        box.top = std::min<int64_t>(box.top, y);
        box.right = std::max<int64_t>(box.right, x + 1);
        box.bottom = std::max<int64_t>(box.bottom, y + 1);
      }
    }
    return box.right < 0 ? CPrintRect{} : box;
  }

 private:
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// All three channels must be below half, so pale antialiased edges and pure colours do not count:
// 0x7f7f7f is dark, 0x808080 and 0x0000ff are not.
bool Dark(uint32_t c) {
  return ((c >> 16) & 0xff) < 128 && ((c >> 8) & 0xff) < 128 && (c & 0xff) < 128;
}
// An exact comparison, so even the faintest antialiased edge counts. That makes it the right test
// for "nothing was drawn here", where Dark would miss light traces.
bool NotWhite(uint32_t c) {
  return c != 0xffffff;
}

// Writes the low byte first, as .bmp files need, whatever the byte order of the machine: 0x1234
// becomes 34 12.
void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

// A 24-bit .bmp (bottom-up) whose pixel (x, y) is colour(x, y) as 0xRRGGBB.
std::string Bmp24(int w, int h, const std::function<uint32_t(int, int)>& colour,
                  uint32_t info_size = 40) {
  // Rows are padded to a multiple of four bytes: 10 pixels take 30 bytes and give (240 + 31) / 32
  // = 8 words, so 32 bytes.
  const int row = ((24 * w + 31) / 32) * 4;
  const uint32_t offset = 14 + info_size;
  std::string s = "BM";
  Put32(s, offset + row * h);
  Put32(s, 0);
  Put32(s, offset);
  Put32(s, info_size);
  Put32(s, static_cast<uint32_t>(w));
  Put32(s, static_cast<uint32_t>(h));
  Put16(s, 1);
  Put16(s, 24);
  Put32(s, 0);
  Put32(s, static_cast<uint32_t>(row * h));
  Put32(s, 2835);
  Put32(s, 2835);
  Put32(s, 0);
  Put32(s, 0);
  // The fields above fill 14 + 40 = 54 bytes. A larger info_size is padded with zeros up to the
  // pixel offset, 122 bytes for a size of 108, so the file stays consistent and only its header
  // size is unusual.
  s.resize(offset, '\0');
  // A positive height means the bottom row is stored first, so the rows are written from h - 1
  // down to 0.
  for (int y = h - 1; y >= 0; --y) {
    std::string line;
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, y);
      // Pixels are stored as blue, green, red, the reverse of the order in 0xRRGGBB.
      line.push_back(static_cast<char>(c & 0xff));
      line.push_back(static_cast<char>((c >> 8) & 0xff));
      line.push_back(static_cast<char>((c >> 16) & 0xff));
    }
    line.resize(static_cast<std::size_t>(row), '\0');
    s += line;
  }
  return s;
}

// An 8-bit paletted .bmp, top-down (negative height), palette entry i = grey level i; pixel
// (x, y) = index(x, y).
std::string Bmp8TopDown(int w, int h, const std::function<uint8_t(int, int)>& index) {
  const int row = ((8 * w + 31) / 32) * 4;
  // The pixels follow both headers and 256 palette entries of four bytes: 14 + 40 + 1024 = 1078.
  const uint32_t offset = 14 + 40 + 256 * 4;
  std::string s = "BM";
  Put32(s, offset + row * h);
  Put32(s, 0);
  Put32(s, offset);
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(w));
  // The negative height is stored in two's complement, 4 rows as 0xfffffffc, and tells the reader
  // that the top row comes first.
  Put32(s, static_cast<uint32_t>(-h));
  Put16(s, 1);
  Put16(s, 8);
  // Compression, image size, both resolutions and the two colour counts. A colour count of 0
  // stands for the full 256 entries at 8 bits per pixel.
  for (int i = 0; i < 6; ++i) Put32(s, 0);
  // The multiplication repeats i in the blue, green and red bytes and leaves the fourth at 0:
  // entry 200 is 0xc8c8c8.
  for (int i = 0; i < 256; ++i) Put32(s, static_cast<uint32_t>(i * 0x010101));
  for (int y = 0; y < h; ++y) {
    std::string line;
    for (int x = 0; x < w; ++x) line.push_back(static_cast<char>(index(x, y)));
    line.resize(static_cast<std::size_t>(row), '\0');
    s += line;
  }
  return s;
}

// Fields not set here, such as the colours and the flag, keep the defaults of CPrintItem, so tests
// that depend on a colour set it themselves.
CPrintItem TextItem(std::string text, int x, int y, std::string font) {
  CPrintItem item;
  item.text = std::move(text);
  item.pos_x = x;
  item.pos_y = y;
  item.font = std::move(font);
  return item;
}

CPrintItem ImageItem(const std::string& path, int x, int y) {
  CPrintItem item;
  item.text = path;
  // A flag of 1 makes the renderer take the text as the path of a bitmap file.
  item.flag = 1;
  item.pos_x = x;
  item.pos_y = y;
  return item;
}

// All 14 fields are present, so the default font is not substituted. The negative height asks for
// an em of 32 units, and the fifth field is the weight, 700.
constexpr const char* kHei32 = "-32,0,0,0,700,0,0,0,134,3,2,1,2,黑体";

TEST(PrintRenderer, TextOnPaperLiesInsideItsRectangleFromItsCorner) {
  CPrintRenderer r;
  Canvas canvas(400, 120);
  CPrintItem item = TextItem("A8888", 40, 20, kHei32);
  const CPrintRect rect = r.GetRect(item);
  EXPECT_EQ(rect.left, 40);
  EXPECT_EQ(rect.top, 20);
  EXPECT_GT(rect.width(), 60);
  // The cell of a 32-unit em is a little taller than the em itself.
  EXPECT_GE(rect.height(), 32);
  EXPECT_LE(rect.height(), 48);

  r.Draw(canvas.cr(), item, Mode::kPaper);
  const CPrintRect ink = canvas.Box(Dark);
  ASSERT_GT(ink.width(), 0);
  EXPECT_GE(ink.left, rect.left);
  // The first glyph may start a little to the right of the corner because of its side bearing; 6
  // units are allowed for that.
  EXPECT_LE(ink.left, rect.left + 6);
  EXPECT_GE(ink.top, rect.top);
  EXPECT_LE(ink.right, rect.right);
  EXPECT_LE(ink.bottom, rect.bottom);
  // Ink over more than half of the measured width shows that the whole text was drawn and not just
  // its first character.
  EXPECT_GT(ink.width(), rect.width() / 2);
}

// Half-open edges mean that two items placed side by side never both claim a point on their common
// border. Here x = 9 misses, x = 10 hits, and the last hit is at right - 1.
TEST(PrintRenderer, HitTestIncludesLeftAndTopEdgesOnly) {
  CPrintRenderer r;
  CPrintItem item = TextItem("号码", 10, 30, kHei32);
  const CPrintRect rect = r.GetRect(item);
  EXPECT_TRUE(r.HitTest(item, rect.left, rect.top));
  EXPECT_TRUE(r.HitTest(item, rect.right - 1, rect.bottom - 1));
  EXPECT_FALSE(r.HitTest(item, rect.right, rect.top));
  EXPECT_FALSE(r.HitTest(item, rect.left, rect.bottom));
  EXPECT_FALSE(r.HitTest(item, rect.left - 1, rect.top));
}

TEST(PrintRenderer, CanvasShowsSampleValuesInColourLeftAlignedAndClipped) {
  CPrintRenderer r;
  Canvas canvas(500, 100);
  CPrintItem item = TextItem("%ClientNumber%", 30, 20, kHei32);
  // Item colours carry red in the low byte while Canvas::At returns it in the high byte, so the
  // 0xff0000 given to bcolor is read back as 0x0000ff.
  item.color = 0x0000ff;   // red (0x00BBGGRR)
  item.bcolor = 0xff0000;  // blue background
  const CPrintRect rect = r.GetRect(item);
  r.Draw(canvas.cr(), item, Mode::kCanvas);

  // Glyph edges are blends of red and blue, so red is picked by a threshold, while blue must match
  // exactly and finds only the untouched background. A blend such as 0xb0004f still counts as
  // text.
  auto red = [](uint32_t c) { return (c >> 16) > 0xa0 && (c & 0xffff) < 0x6060; };
  auto blue = [](uint32_t c) { return c == 0x0000ff; };
  const CPrintRect text = canvas.Box(red);
  const CPrintRect back = canvas.Box(blue);
  ASSERT_GT(text.width(), 0);
  ASSERT_GT(back.width(), 0);
  // "A018" is narrower than the raw placeholder the rectangle was measured from.
  EXPECT_LT(text.right, rect.left + rect.width() / 2);
  EXPECT_GE(text.left, rect.left);
  EXPECT_EQ(back.left, rect.left);
  // Nothing outside the rectangle.
  const CPrintRect all = canvas.Box(NotWhite);
  EXPECT_GE(all.left, rect.left);
  EXPECT_GE(all.top, rect.top);
  EXPECT_LE(all.right, rect.right);
  EXPECT_LE(all.bottom, rect.bottom);
}

TEST(PrintRenderer, TransparentBackgroundLeavesTheCanvasAsItWas) {
  CPrintRenderer r;
  Canvas canvas(300, 80);
  CPrintItem item = TextItem("1234", 10, 10, kHei32);
  item.bcolor = CPrintItem::kTransparent;
  r.Draw(canvas.cr(), item, Mode::kCanvas);
  const CPrintRect rect = r.GetRect(item);
  // Corner of the rectangle (left of the first glyph's ink, above the digits) stays white.
  EXPECT_EQ(canvas.At(static_cast<int>(rect.left), static_cast<int>(rect.top)), 0xffffffu);
  // The text itself must have been drawn, or the white corner would prove nothing.
  EXPECT_GT(canvas.Box(Dark).width(), 0);
}

TEST(PrintRenderer, ChineseFacesDrawWithTheInstalledCjkFont) {
  CPrintRenderer r;
  for (const char* font :
       {"-24,0,0,0,400,0,0,0,134,3,2,1,2,宋体", "-24,0,0,0,700,0,0,0,134,3,2,1,2,黑体",
        "-24,0,0,0,400,0,0,0,134,3,2,1,2,SimSun"}) {
    SCOPED_TRACE(font);
    CPrintItem item = TextItem("请到窗口办理业务", 5, 5, font);
    EXPECT_EQ(r.MissingGlyphs(item, item.text), 0);
    // This family is expected where fontconfig does not know the requested face; a machine with
    // the real face installed would use that one.
    EXPECT_EQ(r.ResolvedFamily(item, item.text), "WenQuanYi Zen Hei");
    Canvas canvas(300, 50);
    r.Draw(canvas.cr(), item, Mode::kPaper);
    const CPrintRect ink = canvas.Box(Dark);
    // Eight ideographs of a 24-unit em: about 192 units wide.
    EXPECT_GT(ink.width(), 150);
    EXPECT_LT(ink.width(), 200);
  }
}

TEST(PrintRenderer, FontFieldsMapOntoPango) {
  CPrintRenderer r;
  const std::string d =
      r.FontDescription(TextItem("x", 0, 0, "-20,0,0,0,700,1,0,0,134,3,2,1,2,黑体"));
  EXPECT_NE(d.find("WenQuanYi Zen Hei"), std::string::npos) << d;
  EXPECT_NE(d.find("Bold"), std::string::npos) << d;
  EXPECT_NE(d.find("Italic"), std::string::npos) << d;
  // Pango writes an absolute size with the suffix px, so this also shows that the height went in
  // as device units and not as points.
  EXPECT_NE(d.find("20px"), std::string::npos) << d;

  // A positive height is the cell height: the measured line is that tall.
  CPrintItem cell = TextItem("Ag号", 0, 0, "40,0,0,0,400,0,0,0,134,3,2,1,2,黑体");
  EXPECT_NEAR(static_cast<double>(r.GetRect(cell).height()), 40.0, 1.5);

  // A width narrows or widens the text (the average character width), not its height.
  const CPrintRect natural =
      r.GetRect(TextItem("号码ABCD", 0, 0, "-32,0,0,0,400,0,0,0,134,3,2,1,2,黑体"));
  // The em of 32 has an average width of 16, so the factor is 8 / 16 = 0.5 here and 32 / 16 = 2
  // for the wide text below. The tolerances leave room for rounding to whole units.
  const CPrintRect narrow =
      r.GetRect(TextItem("号码ABCD", 0, 0, "-32,8,0,0,400,0,0,0,134,3,2,1,2,黑体"));
  const CPrintRect wide =
      r.GetRect(TextItem("号码ABCD", 0, 0, "-32,32,0,0,400,0,0,0,134,3,2,1,2,黑体"));
  // A Chinese face's average width is half the em: 8 halves it, 32 doubles it.
  EXPECT_NEAR(static_cast<double>(narrow.width()), natural.width() / 2.0, 2.0);
  EXPECT_NEAR(static_cast<double>(wide.width()), natural.width() * 2.0, 3.0);
  EXPECT_NEAR(static_cast<double>(wide.width()) / static_cast<double>(narrow.width()), 4.0, 0.1);
  EXPECT_EQ(narrow.height(), natural.height());
  Canvas squeezed(300, 60);
  // Drawing has to apply the same scale as measuring. Without it the ink would run past
  // narrow.right; applied twice, it would end near half of narrow.right and fail the lower bound.
  r.Draw(squeezed.cr(), TextItem("号码ABCD", 0, 0, "-32,8,0,0,400,0,0,0,134,3,2,1,2,黑体"),
         Mode::kPaper);
  EXPECT_LE(squeezed.Box(Dark).right, narrow.right);
  EXPECT_GT(squeezed.Box(Dark).right, narrow.right * 3 / 4);

  // Underline and strike-out add ink below and through the text.
  Canvas plain(200, 60);
  Canvas lined(200, 60);
  r.Draw(plain.cr(), TextItem("AAAA", 5, 5, "-30,0,0,0,400,0,0,0,134,3,2,1,2,黑体"), Mode::kPaper);
  r.Draw(lined.cr(), TextItem("AAAA", 5, 5, "-30,0,0,0,400,0,1,1,134,3,2,1,2,黑体"), Mode::kPaper);
  // The letter A has no descender, so it is the underline that moves the lower edge of the ink.
  EXPECT_GT(lined.Box(Dark).bottom, plain.Box(Dark).bottom);
}

TEST(PrintRenderer, FontTextsWithMissingFieldsFallBackToTheDefaultFont) {
  CPrintRenderer r;
  // The rectangle stands in for the font: the same text measured to the same size is taken as
  // proof that the default font was used.
  const CPrintRect reference =
      r.GetRect(TextItem("12345", 0, 0, std::string(CPrintItem::kDefaultFont)));
  for (const char* font : {"", "-16,0,0", "garbage", ",,,,,,,,,,,,,,,,,"}) {
    SCOPED_TRACE(font);
    CPrintItem item = TextItem("12345", 0, 0, font);
    EXPECT_EQ(r.GetRect(item), reference);
    Canvas canvas(120, 40);
    r.Draw(canvas.cr(), item, Mode::kPaper);
    EXPECT_GT(canvas.Box(Dark).width(), 20);
  }
}

TEST(PrintRenderer, AbsurdPositionsAndSizesDrawNothingWrong) {
  CPrintRenderer r;
  struct Case {
    int32_t x, y;
    const char* font;
    bool visible;
  };
  // With the extreme positions, adding the text's width to INT32_MAX passes the 32-bit range,
  // which the 64-bit edges of CPrintRect hold. The extreme heights are cut to kMaxFontHeight, so
  // the item still starts at (5, 5) and its background shows. The last height, -2147483648, has no
  // positive 32-bit counterpart, so it also tests how the sign is removed.
  const Case cases[] = {
      {INT32_MAX, INT32_MAX, kHei32, false},
      {INT32_MIN, INT32_MIN, kHei32, false},
      {-5000, 10, kHei32, false},
      {10, 100000, kHei32, false},
      {5, 5, "-2000000000,0,0,0,400,0,0,0,134,3,2,1,2,黑体", true},
      {5, 5, "-2147483648,0,0,0,99999,0,0,0,134,3,2,1,2,黑体", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.font);
    CPrintItem item = TextItem("8", c.x, c.y, c.font);
    item.bcolor = 0xff0000;  // a blue background shows where the item lands
    const CPrintRect rect = r.GetRect(item);
    EXPECT_EQ(rect.left, c.x);
    // A line is taller than its em, so the bound is twice the limit on the font height and not the
    // limit itself.
    EXPECT_LE(rect.height(), 2 * CPrintRenderer::kMaxFontHeight);
    Canvas canvas(100, 100);
    r.Draw(canvas.cr(), item, Mode::kPaper);  // white background: leaves no trace
    r.Draw(canvas.cr(), item, Mode::kCanvas);
    // Both modes have drawn on the same canvas by now, so an item that should be invisible has to
    // stay so in both.
    EXPECT_EQ(canvas.Box(NotWhite).width() > 0, c.visible);
  }
}

TEST(PrintRenderer, SampleValues) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 2 read as 2026 and 03. The one-digit
  // values make the zero padding visible.
  t.tm_year = 126;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 5;
  t.tm_min = 6;
  t.tm_sec = 7;
  EXPECT_EQ(
      CPrintRenderer::SampleText("%ClientNumber%号 %ClientName% %CategoryShowName% %WaitCount%", t),
      "A018号 张三 内科门诊 5");
  // A ticket's line reads as printed.
  EXPECT_EQ(CPrintRenderer::SampleText("前面还有%WaitCount%人等候", t), "前面还有5人等候");
  EXPECT_EQ(CPrintRenderer::SampleText("%Year%-%Month%-%Day% %Hour%:%Minute%:%Second%", t),
            "2026-03-04 05:06:07");
  // Unknown names and single percent signs pass through unchanged, so ordinary text such as "100%"
  // is not damaged.
  EXPECT_EQ(CPrintRenderer::SampleText("100% %Unknown% %", t), "100% %Unknown% %");
}

// A QR item draws the code of its text in its square; the code reads back as the text. On the
// canvas it shows the sample page address; an empty text measures and draws nothing.
TEST(PrintRenderer, QrCodeItemDrawsItsTextAsAReadableCode) {
  qms::testing::TempDir dir;
  CPrintRenderer r;
  CPrintItem item;
  item.flag = CPrintItem::kQrCodeFlag;
  item.text = "http://192.168.1.10:8080/t/Zq3_x-Lk9PmN2sVb7HtR0w";
  item.pos_x = 30;
  item.pos_y = 20;
  // For a QR item the range is the side of its square, so the right edge is 30 + 240 = 270 and the
  // bottom edge 20 + 240 = 260.
  item.range = 240;
  EXPECT_EQ(r.GetRect(item), (CPrintRect{30, 20, 270, 260}));
  item.range = 0;
  EXPECT_EQ(r.GetRect(item).width(), CPrintItem::kDefaultQrSide);
  item.range = 240;

  for (Mode mode : {Mode::kPaper, Mode::kCanvas}) {
    Canvas canvas(320, 300);
    r.Draw(canvas.cr(), item, mode);
    const CPrintRect ink = canvas.Box(NotWhite);
    EXPECT_GE(ink.left, 30);
    EXPECT_GE(ink.top, 20);
    EXPECT_LE(ink.right, 270);
    EXPECT_LE(ink.bottom, 260);
    // Both addresses need 33 modules a side. With the quiet zone that makes 41, so a module gets
    // 240 / 41 = 5 units and the dark part spans 165. The quiet zone is white and does not count
    // as ink.
    EXPECT_GT(ink.width(), 150);  // whole modules fill most of the square
    const std::string png = dir.path() + "qr.png";
    ASSERT_EQ(cairo_surface_write_to_png(cairo_get_target(canvas.cr()), png.c_str()),
              CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(qms::testing::DecodeQrCodes(png, dir.path()),
              mode == Mode::kPaper ? item.text : "http://192.168.1.10/t/SampleTicketToken00000");
    // The loop has to run paper first: paper prints the literal address, and only then does the
    // text become the placeholder that the canvas replaces with its sample address.
    item.text = "%TicketUrl%";  // the canvas is drawn from the layout's placeholder
  }

  item.text.clear();
  EXPECT_EQ(r.GetRect(item).width(), 0);
  Canvas blank(320, 300);
  r.Draw(blank.cr(), item, Mode::kPaper);
  EXPECT_EQ(blank.Box(NotWhite).width(), 0);
  // A text no QR code can hold draws nothing rather than a wrong code.
  EXPECT_TRUE(qms::render::QrCode(std::string(8000, 'x')).empty());
  // The counterpart to the line above: a short text does encode, so the empty result comes from
  // the length.
  EXPECT_FALSE(qms::render::QrCode("x").empty());
}

// GoogleTest builds a new fixture for each test, so each one writes its files through its own
// TempDir.
class BitmapFiles : public ::testing::Test {
 protected:
  qms::testing::TempDir dir_;
};

TEST_F(BitmapFiles, PictureAtNegativeXStartsAtTheLeftEdge) {
  // Column 0 red, the rest green.
  const std::string path = dir_.WriteFile(
      "logo.bmp", Bmp24(20, 10, [](int x, int) { return x == 0 ? 0xff0000u : 0x00ff00u; }));
  CPrintRenderer r;
  CPrintItem item = ImageItem(path, -10, 5);
  const CPrintRect rect = r.GetRect(item);
  EXPECT_EQ(rect, (CPrintRect{-10, 5, 10, 15}));
  for (Mode mode : {Mode::kCanvas, Mode::kPaper}) {
    Canvas canvas(50, 30);
    r.Draw(canvas.cr(), item, mode);
    // The picture is moved to x = 0 and not cut: its column 0 lands on the left edge and all 20
    // columns show, up to x = 19. GetRect still reports -10 to 10.
    EXPECT_EQ(canvas.At(0, 5), 0xff0000u);
    EXPECT_EQ(canvas.At(19, 14), 0x00ff00u);
    EXPECT_EQ(canvas.At(20, 5), 0xffffffu);
    EXPECT_EQ(canvas.At(0, 4), 0xffffffu);
    EXPECT_EQ(canvas.At(0, 15), 0xffffffu);
  }
  // Clipped to the surface on the right and bottom.
  Canvas small(12, 8);
  r.Draw(small.cr(), ImageItem(path, 5, 3), Mode::kPaper);
  EXPECT_EQ(small.At(5, 3), 0xff0000u);
  // The picture would reach (25, 13) on a surface of 12 x 8. The last visible pixel is column 6,
  // row 4 of the picture.
  EXPECT_EQ(small.At(11, 7), 0x00ff00u);
}

// A width of 7 needs one padding byte per row, so a reader that ignores the padding shifts the
// later rows. One that ignores the negative height puts the black row at y = 3.
TEST_F(BitmapFiles, PalettedTopDownBitmapKeepsItsRows) {
  // Row 0 black, every other row light grey.
  const std::string path =
      dir_.WriteFile("p8.bmp", Bmp8TopDown(7, 4, [](int, int y) { return y == 0 ? 0 : 200; }));
  auto bitmap = LoadBitmapFile(path);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width(), 7);
  EXPECT_EQ(bitmap->height(), 4);
  Canvas canvas(10, 10);
  CPrintRenderer r;
  r.Draw(canvas.cr(), ImageItem(path, 0, 0), Mode::kPaper);
  EXPECT_EQ(canvas.At(6, 0), 0x000000u);
  EXPECT_EQ(canvas.At(6, 3), 0xc8c8c8u);
}

TEST_F(BitmapFiles, BadFilesAreRefusedAndMeasureNothing) {
  auto red = [](int, int) { return 0xff0000u; };
  const std::string good = Bmp24(4, 4, red);
  std::string wrong_type = good;
  wrong_type[1] = 'X';
  std::string rle = good;
  // Byte 30 is the compression field: 14 bytes of file header plus 16 into the information header.
  rle[30] = 1;  // compression BI_RLE8
  // The 4 x 4 image takes 54 + 4 * 12 = 102 bytes. Cutting 5 leaves 43 of the 48 pixel bytes.
  std::string short_data = good.substr(0, good.size() - 5);
  std::string lying_size = good;
  lying_size[2] = 40;  // file size field smaller than the pixel data
  lying_size[3] = lying_size[4] = lying_size[5] = 0;
  // 32 bits with bit fields, but a colour count of 1: one mask instead of three.
  std::string one_mask = "BM";
  // The pixel offset of 14 + 40 + 4 = 58 leaves room for one four-byte mask between the header and
  // the pixel.
  for (uint32_t v : {14u + 40 + 4 + 4, 0u, 14u + 40 + 4}) Put32(one_mask, v);
  for (uint32_t v : {40u, 1u, 1u}) Put32(one_mask, v);
  Put16(one_mask, 1);
  Put16(one_mask, 32);
  for (uint32_t v : {3u, 4u, 0u, 0u, 1u, 0u, 0xff0000u, 0x12345678u}) Put32(one_mask, v);
  std::string huge = good;
  // The width is at bytes 18 to 21, low byte first, so 0x10 in the last one is 0x10000000.
  huge[18] = 0, huge[19] = 0, huge[20] = 0, huge[21] = 0x10;  // width 268435456
  std::string huge_area = good;
  // Each side is exactly kMaxBitmapSide and passes that limit. It is the area that is refused:
  // 16384 * 49152 bytes is 768 MiB, against the 256 MiB of kMaxBitmapBytes.
  huge_area[18] = 0, huge_area[19] = 0x40, huge_area[20] = 0, huge_area[21] = 0;  // 16384 wide
  huge_area[22] = 0, huge_area[23] = 0x40, huge_area[24] = 0, huge_area[25] = 0;  // 16384 high
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"v4 header", Bmp24(4, 4, red, 108)},
      {"v5 header", Bmp24(4, 4, red, 124)},
      {"wrong type", wrong_type},
      {"run length", rle},
      {"truncated pixels", short_data},
      {"file size field too small", lying_size},
      {"header only", good.substr(0, 30)},
      {"empty", ""},
      {"huge width", huge},
      {"huge area", huge_area},
      {"bit fields with one mask", one_mask},
      {"not a bitmap", "GIF89a............................................................"},
  };
  // The unchanged file must load, so that each refusal below is due to the one thing altered in
  // it.
  ASSERT_TRUE(LoadBitmapFile(dir_.WriteFile("good.bmp", good)));
  CPrintRenderer r;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a path of its own because the renderer keeps bitmaps by path.
    const std::string path = dir_.WriteFile(std::string(c.name) + ".bmp", c.bytes);
    EXPECT_FALSE(LoadBitmapFile(path));
    CPrintItem item = ImageItem(path, 3, 4);
    // A refused image keeps its position and has no size, so the rectangle is empty but not at the
    // origin.
    EXPECT_EQ(r.GetRect(item), (CPrintRect{3, 4, 3, 4}));
    Canvas canvas(20, 20);
    r.Draw(canvas.cr(), item, Mode::kCanvas);
    EXPECT_EQ(canvas.Box(NotWhite).width(), 0);
  }
  EXPECT_FALSE(LoadBitmapFile(dir_.path() + "missing.bmp"));
}

TEST_F(BitmapFiles, CanvasDrawsLastItemFirstAndPaperInListOrder) {
  const std::string red =
      dir_.WriteFile("r.bmp", Bmp24(10, 10, [](int, int) { return 0xff0000u; }));
  const std::string blue =
      dir_.WriteFile("b.bmp", Bmp24(10, 10, [](int, int) { return 0x0000ffu; }));
  CPrintContent content;
  // Both squares cover the same pixels, so the colour left at the end tells which item was drawn
  // last.
  content.items = {ImageItem(red, 0, 0), ImageItem(blue, 0, 0)};
  CPrintRenderer r;
  Canvas canvas(10, 10);
  Canvas paper(10, 10);
  r.DrawContent(canvas.cr(), content, Mode::kCanvas);
  r.DrawContent(paper.cr(), content, Mode::kPaper);
  EXPECT_EQ(canvas.At(5, 5), 0xff0000u);  // the first item ends on top
  EXPECT_EQ(paper.At(5, 5), 0x0000ffu);   // the last item ends on top
  EXPECT_EQ(r.PaperExtent(content), (CPrintRect{0, 0, 10, 10}));
}

}  // namespace
