/*
 * Measures and draws the items of a ticket layout (bitmaps, QR codes and single lines of text) on
 * a Cairo context, with Pango laying out the text. GetRect gives the rectangle of an item, and
 * HitTest, PaperExtent and the drawing of text and QR codes build on it. Text that is measured or
 * drawn passes through Impl::Layout, which calls Describe; Describe leaves the horizontal scale in
 * a member of Impl, so a caller reads scale_x before another text is laid out. Bitmaps are cached
 * by path and family lists by face name.
 */
#include "common/render/print_renderer.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/base/font_text.h"
#include "common/base/text_codec.h"
#include "common/render/qr_code.h"

namespace {

// Cairo keeps coordinates in 24.8 fixed point; nothing is drawn beyond this distance.
constexpr int64_t kFarAway = int64_t{1} << 22;

// Faces a Windows ticket layout names that are rarely installed here; they stand for Chinese text.
constexpr std::array<std::string_view, 16> kChineseFaces = {
    "宋体",        "新宋体",          "黑体",   "楷体",    "仿宋",   "楷体_GB2312",
    "仿宋_GB2312", "微软雅黑",        "SimSun", "NSimSun", "SimHei", "KaiTi",
    "FangSong",    "Microsoft YaHei", "隶书",   "幼圆"};
constexpr const char* kCjkFallback = "WenQuanYi Zen Hei";

// The comparison is exact, case included: "SimSun" is found, "simsun" is not and is handled like
// any other face.
bool IsChineseFace(const std::string& face) {
  return std::find(kChineseFaces.begin(), kChineseFaces.end(), face) != kChineseFaces.end();
}

// Pango takes UTF-8 only, so text that is not valid UTF-8 is read as GBK and converted. Bytes
// valid as UTF-8 are kept, even if they could be read as GBK too.
std::string ValidUtf8(std::string_view text) {
  if (qms::IsValidUtf8(text)) return std::string(text);
  return qms::GbkToUtf8(text);
}

// Little-endian values are put together byte by byte, so neither the alignment of p nor the byte
// order of the machine matters. The bytes 0x42 0x4D give 0x4D42, which is 19778.
uint16_t U16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Lets a unique_ptr close the file on every return path of LoadBitmapFile; the pointer does not
// call it for a null FILE.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Succeeds only when all n bytes were read. The file position is left just after them, and
// LoadBitmapFile counts on that to go on with the next header.
bool ReadAt(FILE* f, int64_t offset, unsigned char* out, std::size_t n) {
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(out, 1, n, f) == n;
}

// Value of a channel under a bit-field mask, scaled to 0..255.
uint32_t MaskChannel(uint32_t pixel, uint32_t mask) {
  // Without this return the loop below would never meet a set bit and would shift past the width
  // of the type.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  uint32_t m = mask >> shift;
  uint32_t v = (pixel & mask) >> shift;
  // Adding m / 2 rounds to the nearest value, and the product is 64-bit because a wide mask would
  // overflow 32 bits. With mask 0x03e0, shift is 5 and m is 31; a field value of 16 gives (16 *
  // 255 + 15) / 31 = 132.
  return static_cast<uint32_t>((static_cast<uint64_t>(v) * 255 + m / 2) / m);
}

// Red is the lowest byte and blue the third, so 0x0000ff is pure red. This is the reverse of the
// pixel words built in LoadBitmapFile, where red is in bits 16 to 23.
void SetColorRef(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgb(cr, (c & 0xff) / 255.0, ((c >> 8) & 0xff) / 255.0,
                       ((c >> 16) & 0xff) / 255.0);
}

}  // namespace

// Drops the surface reference that LoadBitmapFile handed over.
CDibBitmap::~CDibBitmap() {
  cairo_surface_destroy(surface_);
}
int CDibBitmap::width() const {
  return cairo_image_surface_get_width(surface_);
}
int CDibBitmap::height() const {
  return cairo_image_surface_get_height(surface_);
}

// Reads an uncompressed or bit-field BMP with a 40-byte info header into an RGB24 surface; a
// refused format or a failed read gives null. Sizes are checked before the buffers that depend on
// them are allocated, so the order of the steps matters.
std::shared_ptr<CDibBitmap> LoadBitmapFile(const std::string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  FILE* f = file.get();
  unsigned char fh[14];
  unsigned char ih[40];
  if (!ReadAt(f, 0, fh, sizeof fh) || U16(fh) != 19778) return nullptr;
  // Continues at byte 14, where ReadAt left the file.
  if (std::fread(ih, 1, sizeof ih, f) != sizeof ih || U32(ih) != 40) return nullptr;
  const uint32_t file_size = U32(fh + 2);
  const uint32_t pixel_offset = U32(fh + 10);
  const int32_t width = static_cast<int32_t>(U32(ih + 4));
  const int32_t raw_height = static_cast<int32_t>(U32(ih + 8));
  const int bpp = U16(ih + 14);
  const uint32_t compression = U32(ih + 16);
  const uint32_t colors_used = U32(ih + 32);
  const bool top_down = raw_height < 0;
  // A negative height means the top row is stored first. The value is widened before the sign is
  // turned, since -2^31 has no positive counterpart in 32 bits.
  const int64_t height = top_down ? -int64_t{raw_height} : int64_t{raw_height};
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    return nullptr;
  }
  const bool bitfields = compression == 3 && (bpp == 16 || bpp == 32);
  if (compression != 0 && !bitfields) return nullptr;  // run-length data is not read
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;

  // Number of 4-byte entries after the info header: palette colours up to 8 bits per pixel, or the
  // three channel masks with bit fields. A colour count in the header can shorten the table but
  // not lengthen it: 8 bits with 16 colours used reads 16 entries, with 300 it reads 256.
  uint32_t entries = 0;
  if (bpp == 1) entries = 2;
  if (bpp == 4) entries = 16;
  if (bpp == 8) entries = 256;
  if (bitfields) entries = 3;
  if (colors_used != 0 && colors_used <= entries) entries = colors_used;
  if (bitfields && entries < 3) return nullptr;  // the three channel masks are needed
  std::vector<unsigned char> table(std::size_t{entries} * 4);
  if (entries > 0 && std::fread(table.data(), 1, table.size(), f) != table.size()) return nullptr;

  // Each row is padded to a multiple of 4 bytes. At 24 bits and width 5 that is (120 + 31) / 32 =
  // 4 words, so 16 bytes for 15 bytes of pixels.
  const int64_t row = ((int64_t{bpp} * width + 31) / 32) * 4;
  const int64_t need = row * height;
  if (need > kMaxBitmapBytes) return nullptr;
  // Pixel data announced shorter than the image would leave rows unread: refused.
  if (int64_t{file_size} - int64_t{pixel_offset} < need) return nullptr;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(need));
  if (!ReadAt(f, pixel_offset, pixels.data(), pixels.size())) return nullptr;

  cairo_surface_t* s =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, static_cast<int>(height));
  // Cairo returns a surface object even on failure, so the status is tested and not the pointer.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // From here on the bitmap owns s, and the later code must not destroy it.
  auto bitmap = std::make_shared<CDibBitmap>(s);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  uint32_t masks[3] = {0, 0, 0};
  if (bitfields) {
    for (int i = 0; i < 3; ++i) masks[i] = U32(table.data() + 4 * i);
  } else if (bpp == 16) {
    // Without bit fields the usual layouts apply: five bits per channel at 16 bits per pixel,
    // eight per channel at 32 with the top byte ignored.
    masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f;
  } else if (bpp == 32) {
    masks[0] = 0xff0000, masks[1] = 0x00ff00, masks[2] = 0x0000ff;
  }
  // Entries are stored blue, green, red. An index beyond a shortened table gives black instead of
  // a read outside it.
  auto palette = [&](uint32_t index) -> uint32_t {
    if (index >= entries) return 0;
    const unsigned char* q = table.data() + 4 * index;
    return (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | q[0];
  };
  for (int64_t y = 0; y < height; ++y) {
    // Rows stored bottom-up are taken from the end: with height 3, y = 0 reads stored row 2 and y
    // = 2 reads row 0.
    const unsigned char* src = pixels.data() + (top_down ? y : height - 1 - y) * row;
    auto* dst = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int32_t x = 0; x < width; ++x) {
      uint32_t rgb = 0;
      switch (bpp) {
        case 1:
          // The leftmost pixel is the highest bit: x = 0 is bit 7 of byte 0, x = 9 is bit 6 of
          // byte 1.
          rgb = palette((src[x / 8] >> (7 - x % 8)) & 1);
          break;
        case 4:
          // An even x takes the high half of the byte, an odd x the low half.
          rgb = palette((src[x / 2] >> (x % 2 ? 0 : 4)) & 0xf);
          break;
        case 8:
          rgb = palette(src[x]);
          break;
        case 24:
          rgb = (uint32_t{src[3 * x + 2]} << 16) | (uint32_t{src[3 * x + 1]} << 8) | src[3 * x];
          break;
        default: {
          const uint32_t p = bpp == 16 ? U16(src + 2 * x) : U32(src + 4 * x);
          rgb = (MaskChannel(p, masks[0]) << 16) | (MaskChannel(p, masks[1]) << 8) |
                MaskChannel(p, masks[2]);
        }
      }
      dst[x] = 0xff000000u | rgb;
    }
  }
  // The pixels were written behind Cairo's back: the flush before the loop finishes pending
  // drawing, and this call makes Cairo drop anything it cached of the old content.
  cairo_surface_mark_dirty(s);
  return bitmap;
}

// Holds the Pango objects and the font logic. The measure context serves sizes that are asked for
// without a drawing target; drawing makes its own context from the same font map.
struct CPrintRenderer::Impl {
  PangoFontMap* font_map = nullptr;
  PangoContext* measure = nullptr;
  std::map<std::string, std::string> families;  // face -> Pango family list

  Impl() {
    font_map = pango_cairo_font_map_new();
    measure = pango_font_map_create_context(font_map);
    cairo_font_options_t* options = cairo_font_options_create();
    // Keeps font metrics from being rounded to whole device units, so measured widths follow the
    // font's own proportions.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(measure, options);
    cairo_font_options_destroy(options);
  }
  ~Impl() {
    g_object_unref(measure);
    g_object_unref(font_map);
  }

  // FcFontList returns only fonts that really carry the family name, whereas a fontconfig match
  // would offer a substitute for a missing one.
  static bool Installed(const std::string& face) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    const bool found = set != nullptr && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
  }

  // Builds the family list of a face once and caches it. If KaiTi is installed its list starts
  // with KaiTi; if not, it starts with the fallback face. The returned reference stays valid while
  // the map grows, because std::map does not move its elements.
  const std::string& Family(const std::string& face) {
    auto it = families.find(face);
    if (it != families.end()) return it->second;
    std::string list;
    const bool chinese = IsChineseFace(face);
    // Pango reads a comma as a separator between families, so a name holding one, like an empty
    // name, is left out of the list.
    const bool plain = !face.empty() && face.find(',') == std::string::npos;
    if (plain && Installed(face)) {
      list = face + "," + kCjkFallback + ",sans-serif";
    } else if (chinese || !plain) {
      list = std::string(kCjkFallback) + ",sans-serif";
    } else {
      // Other faces: fontconfig's aliases may still find a metric twin (Arial -> Liberation Sans).
      list = face + "," + kCjkFallback + ",sans-serif";
    }
    return families.emplace(face, list).first->second;
  }

  // The Pango description of a font text (the default font when the text is not valid).
  PangoFontDescription* Describe(const std::string& font_text) {
    // The caller frees the returned description. Underline, strike-out and horizontal scale have
    // no place in it and are left in the members below.
    CFontRecord font_fields;
    if (!ParseFontText(font_text, font_fields))
      ParseFontText(CPrintItem::kDefaultFont, font_fields);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, Family(ValidUtf8(font_fields.face_name)).c_str());
    int64_t h = font_fields.height;
    // Zero is replaced before the sign is looked at, so the sign of kDefaultFontHeight decides
    // whether the default counts as a cell height or as an em size.
    if (h == 0) h = kDefaultFontHeight;
    const bool cell = h > 0;
    h = std::min<int64_t>(h < 0 ? -h : h, kMaxFontHeight);
    pango_font_description_set_absolute_size(desc, static_cast<double>(h * PANGO_SCALE));
    double em_size = static_cast<double>(h);
    if (cell) {
      // A positive height is the cell height: find the em size whose ascent + descent is h.
      PangoFontMetrics* m = pango_context_get_metrics(measure, desc, nullptr);
      const int cell_units = pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m);
      pango_font_metrics_unref(m);
      if (cell_units > 0) {
        // The size was first set to h, so the metrics show how much taller the cell is. With h =
        // 20 and a cell of 25, the em becomes 20 * 20 / 25 = 16, whose cell is about 20.
        const double em = static_cast<double>(h) * h * PANGO_SCALE / cell_units;
        em_size = std::max(1.0, em);
        pango_font_description_set_absolute_size(desc, em_size * PANGO_SCALE);
      }
    }
    // A weight of zero or less means normal, 400; others are held within the range Pango accepts.
    int weight = font_fields.weight <= 0 ? 400 : std::clamp(font_fields.weight, 100, 1000);
    pango_font_description_set_weight(desc, static_cast<PangoWeight>(weight));
    pango_font_description_set_style(desc,
                                     font_fields.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    underline = font_fields.underline != 0;
    strike = font_fields.strike_out != 0;
    scale_x = 1;
    if (font_fields.width > 0) {
      // The width is the average character width: the text is scaled horizontally to it. The
      // Chinese faces' average is half the em (their Latin letters are half as wide as an
      // ideograph); other faces report their own.
      double natural = em_size / 2;
      // The metrics are taken after the size has been corrected above, so natural belongs to the
      // final em size.
      if (!IsChineseFace(ValidUtf8(font_fields.face_name))) {
        PangoFontMetrics* m = pango_context_get_metrics(measure, desc, nullptr);
        natural =
            static_cast<double>(pango_font_metrics_get_approximate_char_width(m)) / PANGO_SCALE;
        pango_font_metrics_unref(m);
      }
      // Example: a Chinese face with em 16 has natural width 8, so a requested width of 12 gives
      // scale 1.5. A width of zero or less leaves the scale at 1.
      if (natural > 0) scale_x = std::clamp(font_fields.width / natural, 0.05, 20.0);
    }
    return desc;
  }
  // Set by Describe (and so by Layout) for the font described last.
  bool underline = false;
  bool strike = false;
  double scale_x = 1;

  // Shows a layout with its top-left corner at (x, y), scaled horizontally by scale_x.
  void Show(cairo_t* cr, PangoLayout* layout, double x, double y, double sx) {
    // The translation comes before the scaling, so x and y are not multiplied by sx; the restore
    // keeps both away from later drawing.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, sx, 1);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }

  // A one-line layout of the text in the item's font on the given context.
  PangoLayout* Layout(PangoContext* context, const std::string& font_text, std::string_view text) {
    // The caller unrefs the returned layout, and must use the scale Describe has just set, since
    // the layout itself is not scaled.
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* desc = Describe(font_text);
    pango_layout_set_font_description(layout, desc);
    // The layout keeps its own copy of the description.
    pango_font_description_free(desc);
    // Line breaks in the text do not start new paragraphs, so the layout stays on one line.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    // An inserted attribute belongs to the list and covers the whole text by default; the layout
    // holds its own reference to the list, so ours is dropped.
    PangoAttrList* attrs = pango_attr_list_new();
    if (underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    const std::string utf8 = ValidUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), static_cast<int>(utf8.size()));
    return layout;
  }

  // Width and height of the text's logical extent, in device units.
  void Extent(const std::string& font_text, std::string_view text, int64_t& w, int64_t& h) {
    PangoLayout* layout = Layout(measure, font_text, text);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    // Only the width is multiplied, because scale_x stretches the text horizontally and leaves its
    // height alone.
    w = std::max<int64_t>(0, std::llround(logical.width * scale_x));
    h = std::max(0, logical.height);
  }
};

CPrintRenderer::CPrintRenderer() : impl_(std::make_unique<Impl>()) {}
CPrintRenderer::~CPrintRenderer() = default;

std::shared_ptr<CDibBitmap> CPrintRenderer::Bitmap(const std::string& path) {
  // Each path is loaded once; while its entry stays, a file that appears or changes later is not
  // read again.
  auto it = bitmaps_.find(path);
  if (it != bitmaps_.end()) return it->second;
  auto bitmap = LoadBitmapFile(path);
  bitmaps_.emplace(path, bitmap);  // a failed load is remembered too
  return bitmap;
}

// A bitmap that cannot be loaded and a QR code without text give an empty rectangle at the item's
// position. Text is measured as stored, with its placeholders not replaced, in both drawing modes.
CPrintRect CPrintRenderer::GetRect(const CPrintItem& item) {
  CPrintRect r{item.pos_x, item.pos_y, item.pos_x, item.pos_y};
  if (item.IsImage()) {
    if (auto bitmap = Bitmap(item.text)) {
      r.right += bitmap->width();
      r.bottom += bitmap->height();
    }
    return r;
  }
  if (item.IsQrCode()) {
    if (!item.text.empty()) {
      r.right += item.QrSide();
      r.bottom += item.QrSide();
    }
    return r;
  }
  int64_t w = 0;
  int64_t h = 0;
  impl_->Extent(item.font, item.text, w, h);
  r.right += w;
  r.bottom += h;
  return r;
}

bool CPrintRenderer::HitTest(const CPrintItem& item, int64_t x, int64_t y) {
  const CPrintRect r = GetRect(item);
  // Right and bottom are exclusive: an item at 10 with width 20 is hit from 10 to 29. An empty
  // rectangle is never hit.
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Replaces the known placeholders in one pass from left to right; inserted values are not searched
// again.
std::string CPrintRenderer::SampleText(std::string_view text, const std::tm& t) {
  char buf[8];
  auto two = [&](int v) {
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return std::string(buf);
  };
  const std::pair<std::string_view, std::string> samples[] = {
      {"%ClientNumber%", "A018"},
      {"%ClientName%", "张三"},
      {"%Year%", std::to_string(t.tm_year + 1900)},
      {"%Month%", two(t.tm_mon + 1)},
      {"%Day%", two(t.tm_mday)},
      {"%Hour%", two(t.tm_hour)},
      {"%Minute%", two(t.tm_min)},
      {"%Second%", two(t.tm_sec)},
      {"%CategoryShowName%", "内科门诊"},
      {"%WaitCount%", "5"},
      {"%TicketUrl%", "http://192.168.1.10/t/SampleTicketToken00000"},
  };
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    bool replaced = false;
    if (text[i] == '%') {
      for (const auto& [key, value] : samples) {
        if (text.substr(i, key.size()) == key) {
          out += value;
          i += key.size();
          replaced = true;
          break;
        }
      }
    }
    // A "%" that starts no known placeholder is copied like any other character, so "100%Day%"
    // becomes "100" followed by the two digits of the day.
    if (!replaced) out.push_back(text[i++]);
  }
  return out;
}

void CPrintRenderer::Draw(cairo_t* cr, const CPrintItem& item, Mode mode, int surface_width,
                          int surface_height) {
  cairo_surface_t* target = cairo_get_target(cr);
  const bool image_surface = cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE;
  // A negative size asks for the target's own. Image surfaces can tell theirs; other kinds count
  // as practically unbounded.
  int64_t sw = surface_width >= 0 ? surface_width
               : image_surface    ? cairo_image_surface_get_width(target)
                                  : kFarAway;
  int64_t sh = surface_height >= 0 ? surface_height
               : image_surface     ? cairo_image_surface_get_height(target)
                                   : kFarAway;
  if (item.IsImage()) {
    auto bitmap = Bitmap(item.text);
    if (!bitmap) return;
    // An image with a negative corner is moved to the edge, not cropped there; at the right and
    // bottom it is cropped. With a surface width of 100 and x = 90, a bitmap 30 wide shows its
    // first 10 columns.
    const int64_t x = std::max<int64_t>(0, item.pos_x);
    const int64_t y = std::max<int64_t>(0, item.pos_y);
    const int64_t w = std::min<int64_t>(bitmap->width(), sw - x);
    const int64_t h = std::min<int64_t>(bitmap->height(), sh - y);
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_set_source_surface(cr, bitmap->surface(), static_cast<double>(x), static_cast<double>(y));
    // Keeps pixels hard-edged when the context is scaled.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
                    static_cast<double>(h));
    cairo_fill(cr);
    cairo_restore(cr);
    return;
  }

  const CPrintRect rect = GetRect(item);
  // Items wholly outside the surface draw nothing (and never reach Cairo's coordinate limits).
  if (rect.right <= 0 || rect.bottom <= 0 || rect.left >= sw || rect.top >= sh) return;
  // An item may start this far out and still end inside the surface, which the test above lets
  // through.
  if (rect.left <= -kFarAway || rect.top <= -kFarAway) return;
  if (item.IsQrCode()) {
    std::string text = item.text;
    // On the canvas the code is made from the sample text, on paper from the item's text as it is;
    // the side is the same in both modes.
    if (mode == Mode::kCanvas) {
      std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      text = SampleText(item.text, local);
    }
    qms::render::QrCode(text).Draw(cr, static_cast<double>(rect.left),
                                   static_cast<double>(rect.top), item.QrSide());
    return;
  }

  // This context takes its resolution, transformation and font options from cr, so the layout
  // suits the target and may differ slightly from the one GetRect measured.
  PangoContext* context = pango_font_map_create_context(impl_->font_map);
  pango_cairo_update_context(cr, context);
  cairo_save(cr);
  if (mode == Mode::kCanvas) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    PangoLayout* layout = impl_->Layout(context, item.font, SampleText(item.text, local));
    const double sx = impl_->scale_x;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    logical.width = static_cast<int>(std::lround(logical.width * sx));
    const double x = static_cast<double>(rect.left);
    // The rectangle was measured from the stored text, while the sample may differ in height, so
    // it is centred: height 20 against 16 moves it down by 2.
    const double y = static_cast<double>(rect.top) + (rect.height() - logical.height) / 2.0;
    cairo_rectangle(cr, static_cast<double>(rect.left), static_cast<double>(rect.top),
                    static_cast<double>(rect.width()), static_cast<double>(rect.height()));
    // A sample longer than the stored text is cut off here, so the drawing stays inside the
    // rectangle that HitTest uses.
    cairo_clip(cr);
    if (item.bcolor != CPrintItem::kTransparent) {
      SetColorRef(cr, static_cast<uint32_t>(item.bcolor));
      // The background covers the sample text only, not the whole rectangle of the item.
      cairo_rectangle(cr, x, y, logical.width, logical.height);
      cairo_fill(cr);
    }
    SetColorRef(cr, item.color);
    impl_->Show(cr, layout, x, y, sx);
    g_object_unref(layout);
  } else {
    PangoLayout* layout = impl_->Layout(context, item.font, item.text);
    const double sx = impl_->scale_x;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    logical.width = static_cast<int>(std::lround(logical.width * sx));
    const double x = static_cast<double>(item.pos_x);
    const double y = static_cast<double>(item.pos_y);
    // Paper is black on white whatever colours the item has. The white box goes first, so a text
    // hides what earlier items drew beneath it; nothing is clipped to the item's rectangle.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, x, y, logical.width, logical.height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    impl_->Show(cr, layout, x, y, sx);
    g_object_unref(layout);
  }
  cairo_restore(cr);
  g_object_unref(context);
}

void CPrintRenderer::DrawContent(cairo_t* cr, const CPrintContent& content, Mode mode,
                                 int surface_width, int surface_height) {
  // Where items overlap, the order decides which is on top: on paper the last item of the list, on
  // the canvas the first.
  if (mode == Mode::kPaper) {
    for (const auto& item : content.items) Draw(cr, item, mode, surface_width, surface_height);
  } else {
    for (auto it = content.items.rbegin(); it != content.items.rend(); ++it) {
      Draw(cr, *it, mode, surface_width, surface_height);
    }
  }
}

// Places one line of black text at the top of the box, aligned horizontally only. Nothing is
// clipped, so a long text runs past the box.
void CPrintRenderer::DrawTextBox(cairo_t* cr, const std::string& font_text, std::string_view text,
                                 const CPrintRect& box, Align align) {
  if (box.left <= -kFarAway || box.left >= kFarAway || box.top <= -kFarAway ||
      box.top >= kFarAway) {
    return;
  }
  const double width = static_cast<double>(std::clamp<int64_t>(box.width(), 0, kFarAway));
  PangoContext* context = pango_font_map_create_context(impl_->font_map);
  pango_cairo_update_context(cr, context);
  PangoLayout* layout = impl_->Layout(context, font_text, text);
  const double sx = impl_->scale_x;
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  const double text_width = logical.width * sx;
  double x = static_cast<double>(box.left);
  // With a box 200 wide and a text of 80, centring adds 60 and right alignment 120. A text of 240
  // gets -20 when centred and sticks out equally on both sides.
  if (align == Align::kCenter) x += (width - text_width) / 2;
  if (align == Align::kRight) x += width - text_width;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  impl_->Show(cr, layout, x, static_cast<double>(box.top), sx);
  cairo_restore(cr);
  g_object_unref(layout);
  g_object_unref(context);
}

// Grows only the right and bottom edges, matching where Draw puts things. An image 50 wide at -10
// needs a right edge of 50, because it is shifted to 0; a text of that width at -10 needs only 40.
CPrintRect CPrintRenderer::PaperExtent(const CPrintContent& content) {
  CPrintRect extent;
  for (const auto& item : content.items) {
    const CPrintRect r = GetRect(item);
    if (item.IsImage()) {
      // Images are shifted onto the page when their corner lies left of or above it.
      extent.right = std::max(extent.right, std::max<int64_t>(0, r.left) + r.width());
      extent.bottom = std::max(extent.bottom, std::max<int64_t>(0, r.top) + r.height());
    } else {
      extent.right = std::max(extent.right, r.right);
      extent.bottom = std::max(extent.bottom, r.bottom);
    }
  }
  return extent;
}

// Shows the family list and the size after the cell height has been converted, but not underline,
// strike-out or horizontal scale. Like a layout, the call overwrites those members of Impl.
std::string CPrintRenderer::FontDescription(const CPrintItem& item) {
  PangoFontDescription* desc = impl_->Describe(item.font);
  char* text = pango_font_description_to_string(desc);
  std::string out = text;
  g_free(text);
  pango_font_description_free(desc);
  return out;
}

// Names the font Pango really chose for the first run, after any fallback; later runs of mixed
// text may use others. Text that yields no run gives an empty string.
std::string CPrintRenderer::ResolvedFamily(const CPrintItem& item, std::string_view text) {
  PangoLayout* layout = impl_->Layout(impl_->measure, item.font, text);
  std::string family;
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  if (line != nullptr && line->runs != nullptr) {
    auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
    PangoFontDescription* desc = pango_font_describe(run->item->analysis.font);
    // The name belongs to desc, so it is copied before desc is freed; the line belongs to the
    // layout and is not released separately.
    if (const char* f = pango_font_description_get_family(desc)) family = f;
    pango_font_description_free(desc);
  }
  g_object_unref(layout);
  return family;
}

// Counts the characters for which Pango found no glyph even after fallback, using the measuring
// context, so no drawing target is needed.
int CPrintRenderer::MissingGlyphs(const CPrintItem& item, std::string_view text) {
  PangoLayout* layout = impl_->Layout(impl_->measure, item.font, text);
  const int missing = pango_layout_get_unknown_glyphs_count(layout);
  g_object_unref(layout);
  return missing;
}
