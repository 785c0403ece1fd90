// SPDX-License-Identifier: LGPL-2.1-or-later
#include "scene.h"

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "common/gobject_holder.h"

namespace kivemu {

// Works out which part of the picture the head sees, as the margins to cut from each side. The
// window is half the width and height at zoom 0 and an eighth at zoom 1. For 1920x1080 at zoom 0
// and pan 0 it is 960x540 with left and right both 480; at zoom 1 it is 240x136. A view without a
// head gets a default Crop.
Crop view_crop(const SourceView &view, int width, int height) {
  Crop c;
  if (!view.has_head)
    return c;
  const double zoom = std::clamp(view.zoom, 0.0, 1.0);
  const double fraction = 0.5 / (1 + 3 * zoom);
  // Even sizes and offsets, as the chroma planes of I420 want them.
  auto even = [](double v) { return std::max(2, static_cast<int>(std::lround(v / 2)) * 2); };
  // even() gives at least 2, so the min keeps the window inside a picture that is smaller than
  // that.
  const int w = std::min(even(width * fraction), width), h = std::min(even(height * fraction), height);
  const double x = (width - w) / 2.0 * (1 + std::clamp(view.pan, -1.0, 1.0));
  // Rows count downwards while tilt counts upwards, hence the minus: tilt 1 gives y = 0, the top
  // of the scene.
  const double y = (height - h) / 2.0 * (1 - std::clamp(view.tilt, -1.0, 1.0));
  // Rounding to even can overshoot when the free space is odd. With width 101 and w 50, pan 1
  // gives x = 51, which rounds to 52; the clamp brings it back to 51, so that right does not go
  // negative.
  c.left = std::clamp(static_cast<int>(std::lround(x / 2)) * 2, 0, width - w);
  c.top = std::clamp(static_cast<int>(std::lround(y / 2)) * 2, 0, height - h);
  c.right = width - w - c.left;
  c.bottom = height - h - c.top;
  return c;
}

namespace {

// The scene: eight columns across and three bands down. The top two thirds
// are colour bars ordered so that neighbours differ much in brightness, a
// narrow band below has them in reverse order, and the bottom quarter is a
// grey scale from black to white.
constexpr int columns = 8;
using Rgb = std::array<int, 3>;
// Yellow, blue, white, black, cyan, red, green, magenta.
constexpr Rgb bars[columns] = {{255, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0},
                               {0, 255, 255}, {255, 0, 0}, {0, 255, 0},     {255, 0, 255}};
constexpr int bands = 3;
// v is a fraction of the scene's height from the top. At 720 rows the bands start at rows 0, 480
// and 540.
int band_of(double v) { return v < 2.0 / 3 ? 0 : v < 0.75 ? 1 : 2; }
Rgb scene_colour(int band, int column) {
  if (band == 0)
    return bars[column];
  if (band == 1)
    return bars[columns - 1 - column];
  // Multiplying before the integer division keeps the steps nearly equal and reaches both ends: 0,
  // 36, 72, 109, 145, 182, 218, 255.
  const int grey = column * 255 / (columns - 1);
  return {grey, grey, grey};
}

struct Yuv {
  guint8 y, u, v;
};

// Rounds first and clamps while the value is still a long, so that a value out of range cannot
// wrap round in the cast to a byte.
guint8 to_byte(double v) { return static_cast<guint8>(std::clamp(std::lround(v), 0L, 255L)); }

// A colour in BT.601's limited range, balanced as the imaging settings say
// (50 is neutral): brightness shifts by up to half the range, contrast and
// saturation scale by 0 to 2.
Yuv balanced(const Rgb &c, const SourceView &view) {
  const double r = c[0] / 255.0, g = c[1] / 255.0, b = c[2] / 255.0;
  const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
  // The divisors are 2 * (1 - 0.114) and 2 * (1 - 0.299), which bring both differences into -0.5
  // to 0.5.
  const double cb = (b - luma) / 1.772, cr = (r - luma) / 1.402;
  const double brightness = (view.brightness - 50) / 100, contrast = view.contrast / 50,
               saturation = view.saturation / 50;
  // Contrast turns about mid-grey, so 0.5 stays put whatever the contrast; brightness is added
  // after it and is therefore not scaled. At contrast 0 all colours end up with the same luma.
  const double y = (luma - 0.5) * contrast + 0.5 + brightness;
  // The clamps hold luma to 16 to 235 and chroma to 16 to 240. At neutral settings yellow has luma
  // 0.886 and cb -0.5, which gives y = 210, u = 16 and v = 146.
  return {to_byte(16 + 219 * std::clamp(y, 0.0, 1.0)), to_byte(128 + 224 * std::clamp(cb * saturation, -0.5, 0.5)),
          to_byte(128 + 224 * std::clamp(cr * saturation, -0.5, 0.5))};
}

// The column of the scene seen at each of n samples across (or the band at
// each sample down), as runs: [start, end) of samples and what they show.
struct Run {
  int start, end, what;
};
// Walks the samples once and merges neighbours that show the same part, so that draw_frame can
// fill whole stretches instead of working out each pixel. The runs follow each other without gaps
// from 0 to n; n = 0 gives none.
std::vector<Run> runs(int n, double first, double step, double scene_size, int parts,
                      int (*part_of)(double fraction, int parts)) {
  std::vector<Run> out;
  for (int i = 0; i < n; i++) {
    // The half takes the sample's centre. Over an uncropped 1920 pixel scene with step 1, sample
    // 239 falls at 239.5 / 1920 * 8 = 0.998, column 0, and sample 240 is the first of column 1.
    const int what = part_of((first + (i + 0.5) * step) / scene_size, parts);
    if (!out.empty() && out.back().what == what)
      out.back().end = i + 1;
    else
      out.push_back({i, i + 1, what});
  }
  return out;
}
// The result indexes the colour table, so a fraction that reaches 1 is held to the last part.
int column_of(double fraction, int parts) { return std::clamp(static_cast<int>(fraction * parts), 0, parts - 1); }
// Takes the unused count to fit the part_of signature that runs() shares with column_of; the bands
// differ in height, so a count alone could not place them.
int band_part(double fraction, int) { return band_of(fraction); }

// The text of a picture as an alpha mask, drawn with Pango (one font map
// for the process, which Pango does not share between threads: drawing
// takes turns).
struct TextMask {
  int width = 0, height = 0;
  // Rows are packed without padding, and the vector stays empty when either side is 0.
  std::vector<guint8> alpha; // width x height
};

void destroy_cairo(cairo_t *cr) noexcept { cairo_destroy(cr); }
void destroy_surface(cairo_surface_t *s) noexcept { cairo_surface_destroy(s); }
void free_font(PangoFontDescription *f) noexcept { pango_font_description_free(f); }
using cairo_holder = kiv::holder<cairo_t, destroy_cairo>;
using surface_holder = kiv::holder<cairo_surface_t, destroy_surface>;
using font_holder = kiv::holder<PangoFontDescription, free_font>;
using context_holder = kiv::gobject_unique<PangoContext>;

// Shared by all scenes. Scene::frame() takes it while holding the scene's own mutex, so code that
// holds text_mutex must not call into a Scene, or the two could deadlock.
std::mutex text_mutex;

// At most max_width pixels wide and two lines (longer text is cut short
// with an ellipsis).
TextMask draw_text(const std::string &text, int pixel_size, int max_width) {
  TextMask mask;
  // Small pictures get here with a negative width: 8x8 gives size 10, margin 5 and padding 2, so 8
  // - 14 = -6.
  if (max_width < 1)
    return mask;
  std::lock_guard lock(text_mutex);
  // Kept for the life of the process, like the fonts it loads.
  static PangoFontMap *font_map = pango_cairo_font_map_new();
  context_holder context(pango_font_map_create_context(font_map));
  g_autoptr(PangoLayout) layout = pango_layout_new(context.get());
  font_holder font(pango_font_description_from_string("Sans"));
  // An absolute size is in device units, so the text's height follows the picture's and not a font
  // resolution setting.
  pango_font_description_set_absolute_size(font.get(), pixel_size * PANGO_SCALE);
  pango_layout_set_font_description(layout, font.get());
  pango_layout_set_width(layout, max_width * PANGO_SCALE);
  // A negative height counts lines per paragraph instead of Pango units. It works with the width
  // above, which makes lines wrap, and the ellipsis below, which marks the cut.
  pango_layout_set_height(layout, -2);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  // The logical rectangle, not the ink, sets the size, so the box does not change height with the
  // letters that happen to be shown.
  mask.width = std::clamp(logical.width, 0, max_width);
  mask.height = std::max(logical.height, 0);
  if (mask.width == 0 || mask.height == 0)
    return mask;
  surface_holder surface(cairo_image_surface_create(CAIRO_FORMAT_A8, mask.width, mask.height));
  cairo_holder cr(cairo_create(surface.get()));
  cairo_set_source_rgba(cr.get(), 1, 1, 1, 1);
  // Moves the logical rectangle's corner to the mask's origin; its x and y need not be 0.
  cairo_move_to(cr.get(), -logical.x, -logical.y);
  pango_cairo_show_layout(cr.get(), layout);
  // Cairo wants pending drawing flushed before the pixels are read directly.
  cairo_surface_flush(surface.get());
  const guint8 *data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  // Cairo returns no data for a surface in an error state. The size is reset along with it,
  // because alpha_at() in draw_frame would otherwise index an empty vector.
  if (data == nullptr) {
    mask = {};
    return mask;
  }
  mask.alpha.resize(static_cast<size_t>(mask.width) * mask.height);
  // The surface's stride may be larger than the width, so rows are copied one at a time to pack
  // them.
  for (int y = 0; y < mask.height; y++)
    std::copy_n(data + static_cast<ptrdiff_t>(y) * stride, mask.width,
                mask.alpha.begin() + static_cast<ptrdiff_t>(y) * mask.width);
  return mask;
}

// Draws one frame of the scene as the view shows it, with the text in a
// shaded box at the top left.
void draw_frame(GstVideoFrame *frame, const SourceView &view, const TextMask &text, int margin, int padding) {
  const int width = GST_VIDEO_FRAME_WIDTH(frame), height = GST_VIDEO_FRAME_HEIGHT(frame);
  const Crop c = view_crop(view, width, height);
  // Scene pixels per picture pixel: margins of 480 on both sides of 1920 give 960 / 1920 = 0.5, so
  // the scene appears at twice its size.
  const double step_x = static_cast<double>(width - c.left - c.right) / width;
  const double step_y = static_cast<double>(height - c.top - c.bottom) / height;
  // The 24 colours are balanced once per frame; the fills below just copy bytes from this table.
  Yuv colours[bands][columns];
  for (int b = 0; b < bands; b++)
    for (int k = 0; k < columns; k++)
      colours[b][k] = balanced(scene_colour(b, k), view);

  guint8 *planes[3];
  int strides[3];
  for (int i = 0; i < 3; i++) {
    planes[i] = static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(frame, i));
    strides[i] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, i);
  }
  // Luma at full size, chroma at half size: each plane samples the scene at
  // its own pixels' centres.
  const int chroma_width = GST_VIDEO_FRAME_COMP_WIDTH(frame, 1), chroma_height = GST_VIDEO_FRAME_COMP_HEIGHT(frame, 1);
  const std::vector<Run> across = runs(width, c.left, step_x, width, columns, column_of);
  const std::vector<Run> down = runs(height, c.top, step_y, height, bands, band_part);
  // A chroma sample spans two luma pixels, hence the doubled step; the first one's centre then
  // lies one luma step from the crop's edge. The scene size stays that of the full picture.
  const std::vector<Run> chroma_across = runs(chroma_width, c.left, step_x * 2, width, columns, column_of);
  const std::vector<Run> chroma_down = runs(chroma_height, c.top, step_y * 2, height, bands, band_part);
  for (const Run &band : down)
    for (int y = band.start; y < band.end; y++) {
      guint8 *row = planes[0] + static_cast<ptrdiff_t>(y) * strides[0];
      for (const Run &r : across)
        std::fill(row + r.start, row + r.end, colours[band.what][r.what].y);
    }
  for (const Run &band : chroma_down)
    for (int y = band.start; y < band.end; y++) {
      guint8 *u = planes[1] + static_cast<ptrdiff_t>(y) * strides[1];
      guint8 *v = planes[2] + static_cast<ptrdiff_t>(y) * strides[2];
      for (const Run &r : chroma_across) {
        std::fill(u + r.start, u + r.end, colours[band.what][r.what].u);
        std::fill(v + r.start, v + r.end, colours[band.what][r.what].v);
      }
    }

  // The box darkens and greys what is behind it; the text is white.
  const int x0 = std::min(margin, width), y0 = std::min(margin, height);
  // Padding goes on both sides of the text, and the box is clipped to the picture, so the loops
  // below need no further bounds check on luma.
  const int x1 = std::min(width, x0 + text.width + 2 * padding), y1 = std::min(height, y0 + text.height + 2 * padding);
  // Gives the text's coverage at a luma position. Positions in the padding lie outside the mask
  // and count as 0, which leaves them shaded but without text.
  auto alpha_at = [&](int x, int y) -> int {
    const int tx = x - x0 - padding, ty = y - y0 - padding;
    if (tx < 0 || ty < 0 || tx >= text.width || ty >= text.height)
      return 0;
    return text.alpha[static_cast<size_t>(ty) * text.width + tx];
  };
  for (int y = y0; y < y1; y++) {
    guint8 *row = planes[0] + static_cast<ptrdiff_t>(y) * strides[0];
    for (int x = x0; x < x1; x++) {
      // Keeps two fifths of the distance from black: white at 235 becomes 16 + 219 * 2 / 5 = 103.
      const int shaded = 16 + (row[x] - 16) * 2 / 5;
      // Blends from the shaded value to white by coverage: alpha 0 leaves 103 as it is, alpha 255
      // gives 235.
      row[x] = static_cast<guint8>(shaded + (235 - shaded) * alpha_at(x, y) / 255);
    }
  }
  // The end is rounded up so that a box with an odd edge still has its last luma row covered; the
  // second test stops that from running past the plane.
  for (int y = y0 / 2; y < (y1 + 1) / 2 && y < chroma_height; y++)
    for (int plane = 1; plane < 3; plane++) {
      guint8 *row = planes[plane] + static_cast<ptrdiff_t>(y) * strides[plane];
      for (int x = x0 / 2; x < (x1 + 1) / 2 && x < chroma_width; x++) {
        // Chroma is drawn towards 128, which is no colour, by the same two fifths as luma towards
        // black.
        const int shaded = 128 + (row[x] - 128) * 2 / 5;
        // Takes the coverage at the top left luma pixel of the 2x2 block. Full coverage gives
        // exactly 128, so the text comes out white without a tint.
        row[x] = static_cast<guint8>(shaded + (128 - shaded) * alpha_at(2 * x, 2 * y) / 255);
      }
    }
}

} // namespace

namespace {
// The name as the picture writes it: valid UTF-8, and no longer than the
// box could ever show (the rest would be cut short anyway).
std::string shown_name(const std::string &name) {
  constexpr glong max_characters = 200;
  g_autofree gchar *valid = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
  // Counts characters, not bytes, so a multi-byte character is not split. The min keeps the end
  // within the string, as g_utf8_substring needs.
  g_autofree gchar *cut = g_utf8_substring(valid, 0, std::min(g_utf8_strlen(valid, -1), max_characters));
  return cut;
}
} // namespace

// text_name_ is made from name_, because the parameter has been moved from by then. That requires
// name_ to be declared before text_name_ in the class.
Scene::Scene(std::string name, int width, int height)
    : name_(std::move(name)), width_(width), height_(height), text_name_(shown_name(name_)) {}

// Draws nothing itself: the next frame() sees that the view differs from shown_view_ and redraws.
void Scene::set_view(const SourceView &view) {
  std::lock_guard lock(mutex_);
  view_ = view;
}

// Returns the current picture, redrawn when the wall clock's second or the view has changed, and
// otherwise the same buffer again. number goes up by one per drawing, so equal numbers mean equal
// pictures; encoded() relies on that. If allocating or mapping fails, the last frame and its
// number stay and the next call tries again; the result is null if nothing was ever drawn.
buffer_holder Scene::frame(guint64 *number) {
  const gint64 second = g_get_real_time() / G_USEC_PER_SEC;
  std::lock_guard lock(mutex_);
  if (!have_frame_ || shown_second_ != second || shown_view_ != view_) {
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, width_, height_);
    // Each drawing gets a new buffer, so callers that still hold the last one keep its pixels
    // unchanged.
    buffer_holder buffer(gst_buffer_new_allocate(nullptr, info.size, nullptr));
    GstVideoFrame frame;
    if (buffer && gst_video_frame_map(&frame, &info, buffer.get(), GST_MAP_WRITE)) {
      g_autoptr(GDateTime) now = g_date_time_new_from_unix_local(second);
      g_autofree gchar *time = now != nullptr ? g_date_time_format(now, "%Y-%m-%d %H:%M:%S") : g_strdup("");
      std::string text = std::string(time) + "\n" + text_name_;
      if (view_.has_head) {
        char where[96];
        g_snprintf(where, sizeof where, "  pan %+.2f tilt %+.2f zoom %.2f", view_.pan, view_.tilt, view_.zoom);
        text += where;
      }
      // At 1920x1080 this gives size 54, margin 27 and padding 13, leaving 1840 pixels for the
      // text. Below a height of 220 the size stays at 10.
      const int size = std::max(10, height_ / 20), margin = size / 2, padding = size / 4;
      draw_frame(&frame, view_, draw_text(text, size, width_ - 2 * (margin + padding)), margin, padding);
      // Unmapped before the buffer is stored and handed out, so that no write mapping outlives the
      // drawing.
      gst_video_frame_unmap(&frame);
      frame_ = std::move(buffer);
      number_++;
      have_frame_ = true;
      shown_second_ = second;
      shown_view_ = view_;
    }
  }
  if (number != nullptr)
    *number = number_;
  // The caller gets a reference of its own, taken under the lock, so a later redraw cannot free
  // the buffer under it.
  return buffer_holder(frame_ ? gst_buffer_ref(frame_.get()) : nullptr);
}

// Encodes each frame once per key, however many callers ask. The first caller to find no entry
// encodes; the others wait for its result. Without a frame the result carries an error text and
// encode is not called.
std::shared_ptr<const Scene::Encoded> Scene::encoded(int key, const std::function<Encoded(GstBuffer *)> &encode) {
  guint64 number = 0;
  // frame() locks mutex_ itself, so it has to return before the lock below is taken.
  buffer_holder current = frame(&number);
  if (!current)
    return std::make_shared<const Encoded>(Encoded{{}, "no frame drawn"});
  std::promise<std::shared_ptr<const Encoded>> promise;
  std::shared_future<std::shared_ptr<const Encoded>> result;
  bool mine = false;
  {
    // Looking up and inserting happen under one lock; otherwise two callers could both find
    // nothing and both encode.
    std::lock_guard lock(mutex_);
    // Encodings of other frames are of no more use.
    std::erase_if(encodings_, [&](const auto &e) { return e.second.first != number; });
    // An entry found here belongs to this frame, since those with other numbers have just been
    // erased. Callers waiting on an erased entry hold their own copy of the future and still get
    // their result.
    auto it = encodings_.find(key);
    if (it != encodings_.end()) {
      result = it->second.second;
    } else {
      result = promise.get_future().share();
      encodings_[key] = {number, result};
      mine = true;
    }
  }
  // Encoding runs with the lock released, so that frame() and set_view() are not held up by it.
  if (mine)
    promise.set_value(std::make_shared<const Encoded>(encode(current.get())));
  // Returns at once for the caller that encoded and blocks the others until the promise is set.
  return result.get();
}

// A missing name and an empty one are treated alike: the token stands in.
std::string profile_name(const ParameterStore &parameters, const std::string &token) {
  std::string name = parameters.get("root.Media.Profile." + token + ".Name").value_or("");
  return name.empty() ? token : name;
}

// Follows two links, from the profile to its video source configuration and from there to the
// source's token. A gap at either link gives an empty string.
std::string profile_source(const ParameterStore &parameters, const std::string &token) {
  std::string vsc = parameters.get("root.Media.Profile." + token + ".VideoSourceConfiguration").value_or("");
  return vsc.empty() ? "" : parameters.get("root.Media.VideoSourceConfiguration." + vsc + ".SourceToken").value_or("");
}

// Gives the first match in the order of names(), so a duplicate name yields just one profile.
// Profiles are found by their Name key; an empty one matches by token, through profile_name().
// Without a match the outputs are left alone.
bool find_profile_named(const ParameterStore &parameters, const std::string &name, std::string *token,
                        std::string *source) {
  const std::string prefix = "root.Media.Profile.";
  const std::string suffix = ".Name";
  for (const std::string &key : parameters.names()) {
    // The size test comes first: it rules out an empty token and keeps the prefix and suffix from
    // overlapping, so the substr below has a positive length.
    if (key.size() <= prefix.size() + suffix.size() || key.compare(0, prefix.size(), prefix) != 0 ||
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    std::string t = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
    // "root.Media.Profile.P1.Name" gives P1, but a deeper key such as
    // "root.Media.Profile.P1.X.Name" gives "P1.X". The dot shows that it is not a profile's own
    // name.
    if (t.find('.') == std::string::npos && profile_name(parameters, t) == name) {
      *token = t;
      *source = profile_source(parameters, t);
      return true;
    }
  }
  return false;
}

void PlayingScenes::add(const std::string &token, std::shared_ptr<Scene> scene) {
  std::lock_guard lock(mutex_);
  scenes_.emplace(token, std::move(scene));
}

// Matches by address and erases one entry, so one call undoes one add(). Returning at once
// matters, as the erase invalidates the iterator.
void PlayingScenes::remove(const Scene *scene) {
  std::lock_guard lock(mutex_);
  for (auto it = scenes_.begin(); it != scenes_.end(); ++it)
    if (it->second.get() == scene) {
      scenes_.erase(it);
      return;
    }
}

// Wants the exact size, as a scene draws at one size only. The returned pointer shares ownership,
// so the scene outlives a remove() that comes while it is in use.
std::shared_ptr<Scene> PlayingScenes::find(const std::string &token, int width, int height) const {
  std::lock_guard lock(mutex_);
  auto [first, last] = scenes_.equal_range(token);
  for (auto it = first; it != last; ++it)
    if (it->second->width() == width && it->second->height() == height)
      return it->second;
  return nullptr;
}

namespace {

// The source element: GstPushSrc's live mode waits on the clock for each
// frame's time (get_times), so that frames come at the caps' rate.
struct KivemuSceneSrc {
  // Has to come first: GObject casts between the instance and its parent by address.
  GstPushSrc parent;
  std::shared_ptr<Scene> scene; // constructed in init, destroyed in finalize
  // The negotiated caps. fps_n is 0 until set_caps() accepts some, which query() and create() use
  // to tell that no rate is known yet.
  GstVideoInfo info;
  guint64 frames;
};
struct KivemuSceneSrcClass {
  GstPushSrcClass parent_class;
};

G_DEFINE_TYPE(KivemuSceneSrc, kivemu_scene_src, GST_TYPE_PUSH_SRC)

KivemuSceneSrc *scene_src(gpointer p) { return reinterpret_cast<KivemuSceneSrc *>(p); }

// The start time of frame n, worked out from the count rather than by adding up durations, so
// rounding does not build up: at 30/1 frame 1 is at 33333333 ns and frame 30 at exactly one
// second. fps_n must be above 0, as it is the divisor.
GstClockTime frame_time(const GstVideoInfo &info, guint64 n) {
  return gst_util_uint64_scale(n, static_cast<guint64>(info.fps_d) * GST_SECOND, static_cast<guint64>(info.fps_n));
}

void kivemu_scene_src_init(KivemuSceneSrc *self) {
  // GObject hands out raw zeroed memory and runs no C++ constructors, so the shared_ptr is built
  // in place.
  new (&self->scene) std::shared_ptr<Scene>();
  gst_video_info_init(&self->info);
  gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

void finalize(GObject *object) {
  // Must run before the parent's finalize, and by hand, since GObject calls no C++ destructors.
  scene_src(object)->scene.~shared_ptr<Scene>();
  G_OBJECT_CLASS(kivemu_scene_src_parent_class)->finalize(object);
}

gboolean set_caps(GstBaseSrc *src, GstCaps *caps) {
  KivemuSceneSrc *self = scene_src(src);
  GstVideoInfo info;
  // A zero rate is refused here because frame_time() divides by it.
  if (!gst_video_info_from_caps(&info, caps) || info.fps_n <= 0 || info.fps_d <= 0)
    return FALSE;
  // Buffers come from the scene at its own size, so caps of another size would describe them
  // wrongly.
  if (self->scene && (info.width != self->scene->width() || info.height != self->scene->height()))
    return FALSE;
  self->info = info;
  return TRUE;
}

gboolean start(GstBaseSrc *src) {
  // Timestamps count from 0 again each time the element starts.
  scene_src(src)->frames = 0;
  return TRUE;
}

// Tells the base class when to let a buffer go. Without a valid timestamp both times stay unset
// and there is nothing to wait for.
void get_times(GstBaseSrc *src, GstBuffer *buffer, GstClockTime *start_time, GstClockTime *end_time) {
  *start_time = *end_time = GST_CLOCK_TIME_NONE;
  if (gst_base_src_is_live(src) && GST_BUFFER_PTS_IS_VALID(buffer)) {
    *start_time = GST_BUFFER_PTS(buffer);
    if (GST_BUFFER_DURATION_IS_VALID(buffer))
      *end_time = *start_time + GST_BUFFER_DURATION(buffer);
  }
}

gboolean query(GstBaseSrc *src, GstQuery *q) {
  KivemuSceneSrc *self = scene_src(src);
  // Answered here once the rate is known: at 25/1 one frame is 40 ms. Other queries, and latency
  // before the caps, go to the parent class.
  if (GST_QUERY_TYPE(q) == GST_QUERY_LATENCY && self->info.fps_n > 0) {
    // A frame is made at its time and pushed then: one frame's latency.
    gst_query_set_latency(q, TRUE, frame_time(self->info, 1), GST_CLOCK_TIME_NONE);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(kivemu_scene_src_parent_class)->query(src, q);
}

GstFlowReturn create(GstPushSrc *src, GstBuffer **out) {
  KivemuSceneSrc *self = scene_src(src);
  if (!self->scene || self->info.fps_n <= 0) {
    GST_ELEMENT_ERROR(src, CORE, NEGOTIATION, ("no scene or no caps"), (nullptr));
    return GST_FLOW_NOT_NEGOTIATED;
  }
  buffer_holder frame = self->scene->frame();
  if (!frame) {
    GST_ELEMENT_ERROR(src, RESOURCE, FAILED, ("no frame drawn"), (nullptr));
    return GST_FLOW_ERROR;
  }
  // A new buffer on the same memory, which nobody writes to.
  GstBuffer *buffer = gst_buffer_copy(frame.get());
  // The copy has its own metadata, so the stamps below do not touch the scene's buffer, which
  // several streams may be sending at once.
  const GstClockTime pts = frame_time(self->info, self->frames);
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  // The difference of two start times, so that buffers meet without gaps: at 30/1 the first three
  // last 33333333, 33333333 and 33333334 ns.
  GST_BUFFER_DURATION(buffer) = frame_time(self->info, self->frames + 1) - pts;
  GST_BUFFER_OFFSET(buffer) = self->frames;
  GST_BUFFER_OFFSET_END(buffer) = self->frames + 1;
  self->frames++;
  *out = buffer;
  return GST_FLOW_OK;
}

GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-raw, format=(string)I420, width=(int)[1,8192], height=(int)[1,8192], "
                                            "framerate=(fraction)[1/1,120/1]"));

void kivemu_scene_src_class_init(KivemuSceneSrcClass *klass) {
  G_OBJECT_CLASS(klass)->finalize = finalize;
  GstElementClass *element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element, "Emulated camera scene", "Source/Video",
                                        "The emulated camera's test scene as a video source's view shows it", "kivutil");
  gst_element_class_add_static_pad_template(element, &src_template);
  GstBaseSrcClass *base = GST_BASE_SRC_CLASS(klass);
  base->set_caps = set_caps;
  base->start = start;
  base->get_times = get_times;
  base->query = query;
  GST_PUSH_SRC_CLASS(klass)->create = create;
}

} // namespace

bool register_scene_source(std::string *error) {
  // Guards a single registration for the process, even with several threads calling. It is set to
  // 1 on failure too, as GLib needs a nonzero value to finish; ok keeps the outcome, so later
  // calls report the same result. error is written on failure only and must not be null.
  static gsize registered = 0;
  static gboolean ok = FALSE;
  if (g_once_init_enter(&registered)) {
    ok = gst_element_register(nullptr, scene_source_name, GST_RANK_NONE, kivemu_scene_src_get_type());
    g_once_init_leave(&registered, 1);
  }
  if (!ok)
    *error = std::string("GStreamer refused the element ") + scene_source_name;
  return ok;
}

// Shares ownership of the scene with the element; an element of another type is ignored. The scene
// must be in place before caps are negotiated: set_caps() compares sizes only when there is one,
// and create() stops the stream with an error without it.
void scene_source_attach(GstElement *element, std::shared_ptr<Scene> scene) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(element, kivemu_scene_src_get_type())) {
    GST_OBJECT_LOCK(element);
    scene_src(element)->scene = std::move(scene);
    GST_OBJECT_UNLOCK(element);
  }
}

} // namespace kivemu
