/*
 * Keeps a form's widgets, menus and pen drawing, and turns them into pixels and clicks. Widget
 * positions are stored in twips whatever the scale mode, converted in the setters and getters, and
 * rounded to pixels for drawing and hit tests. Render lays the pictures over the drawing in the
 * order the widgets were added, while HitTest and shownAt walk that order backwards so the topmost
 * wins. Changes to what shows reach the observer, if there is one, through Invalidate, and menu
 * changes through MenuChanged.
 */
#include "core/form.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>

#include "core/services.h"

namespace platform {

// ---- Image ----

Image::Image(Form& parent, ImageArray* array, int index, double left, double top, double width, double height)
    : parent_(&parent), array_(array), index_(index), left_(left), top_(top), width_(width), height_(height) {}

double Image::Left() const { return parent_->ToScale(left_); }
double Image::Top() const { return parent_->ToScale(top_); }
double Image::Width() const { return parent_->ToScale(width_); }
double Image::Height() const { return parent_->ToScale(height_); }

void Image::Move(double left, double top) {
    left_ = parent_->FromScale(left);
    top_ = parent_->FromScale(top);
    parent_->Invalidate();
}

void Image::SetPicture(const platform::Picture& p) {
    picture_ = p;
    parent_->Invalidate();
}

void Image::SetVisible(Boolean on) {
    visible_ = on ? vbTrue : vbFalse;
    parent_->Invalidate();
}

int Image::PixelLeft() const { return static_cast<int>(std::lround(left_ / TwipsPerPixel)); }
int Image::PixelTop() const { return static_cast<int>(std::lround(top_ / TwipsPerPixel)); }
int Image::PixelWidth() const { return static_cast<int>(std::lround(width_ / TwipsPerPixel)); }
int Image::PixelHeight() const { return static_cast<int>(std::lround(height_ / TwipsPerPixel)); }

bool Image::Contains(int px, int py) const {
    // The right and bottom edges are excluded: a widget at 10 that is 5 wide holds 10 to 14, and a
    // neighbour at 15 takes the next pixel.
    return px >= PixelLeft() && py >= PixelTop() && px < PixelLeft() + PixelWidth() && py < PixelTop() + PixelHeight();
}

// ---- ImageArray ----

Image& ImageArray::operator()(int index) const {
    auto it = items_.find(index);
    if (it == items_.end()) throw std::out_of_range(name_ + ": no element " + std::to_string(index));
    return *it->second;
}

// An empty array reports 0 and -1, so UBound - LBound + 1 is 0 and a loop between the bounds
// doesn't run.
int ImageArray::LBound() const { return items_.empty() ? 0 : items_.begin()->first; }
int ImageArray::UBound() const { return items_.empty() ? -1 : items_.rbegin()->first; }

// ---- MenuItem ----

MenuItem::MenuItem(Form& form, MenuItem* parent, std::string name, std::string caption, std::string shortcut)
    : form_(form),
      parent_(parent),
      name_(std::move(name)),
      caption_(std::move(caption)),
      shortcut_(std::move(shortcut)) {}

void MenuItem::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    if (form_.observer_) form_.observer_->MenuChanged(*this);
}

void MenuItem::SetEnabled(Boolean on) {
    enabled_ = on ? vbTrue : vbFalse;
    if (form_.observer_) form_.observer_->MenuChanged(*this);
}

MenuItem& MenuItem::Add(std::string name, std::string caption, std::string shortcut) {
    items_.push_back(std::make_unique<MenuItem>(form_, this, std::move(name), std::move(caption), std::move(shortcut)));
    return *items_.back();
}

void MenuItem::Click() {
    if (!form_.Loaded() || !enabled_ || IsSeparator() || !onClick) return;
    EventScope scope;
    onClick();
}

// ---- Form ----

Form::Form(std::string name, std::string caption, int clientWidthTwips, int clientHeightTwips)
    : name_(std::move(name)),
      caption_(std::move(caption)),
      clientWidth_(clientWidthTwips),
      clientHeight_(clientHeightTwips),
      drawing_(clientWidthTwips / TwipsPerPixel, clientHeightTwips / TwipsPerPixel) {}

Form::~Form() { FormDestroyed(*this); }

void Form::SetScaleMode(std::int32_t mode) {
    // Another mode is ignored and the previous one stays, as ToScale and FromScale would treat it
    // as twips.
    if (mode == vbTwips || mode == vbPixels) scaleMode_ = mode;
}

void Form::SetDrawWidth(std::int32_t width) {
    if (width >= 1 && width <= 32767) drawWidth_ = width;
}

double Form::ToScale(double twips) const { return scaleMode_ == vbPixels ? twips / TwipsPerPixel : twips; }
double Form::FromScale(double value) const { return scaleMode_ == vbPixels ? value * TwipsPerPixel : value; }

void Form::plot(int x, int y, std::uint32_t argb) {
    // A wide pen is a square centred on the line.
    const int lo = -(drawWidth_ - 1) / 2, hi = drawWidth_ / 2;
    // Width 3 covers offsets -1 to 1; width 4 covers -1 to 2, the extra pixel going right and
    // down. Set drops what falls outside.
    for (int dy = lo; dy <= hi; ++dy)
        for (int dx = lo; dx <= hi; ++dx) drawing_.Set(x + dx, y + dy, argb);
}

void Form::Line(std::int32_t flags, double x1, double y1, double x2, double y2, Color color) {
    constexpr std::int32_t kPlainSegment = 38;
    if (flags != kPlainSegment || !autoRedraw_) return;  // only the persistent image is kept
    // Far-off points would only make the walk long; nothing there can show.
    constexpr double kFar = 100000.0 * TwipsPerPixel;
    // One bad coordinate drops the whole segment. The test comes before the rounding, since lround
    // has no usable result for NaN or infinity.
    for (double c : {x1, y1, x2, y2})
        if (!std::isfinite(c) || std::abs(FromScale(c)) > kFar) return;
    const std::uint32_t argb = ToArgb(color);
    auto px = [&](double v) { return static_cast<long>(std::lround(FromScale(v) / TwipsPerPixel)); };
    long ax = px(x1), ay = px(y1);
    const long bx = px(x2), by = px(y2);
    // Bresenham, both ends included.
    const long dx = std::labs(bx - ax), dy = -std::labs(by - ay);
    const long sx = ax < bx ? 1 : -1, sy = ay < by ? 1 : -1;
    // dy is held negative, so err weighs both axes at once. From (0,0) to (3,1), dx is 3, dy is -1
    // and err starts at 2; the points are (0,0), (1,0), (2,1) and (3,1).
    long err = dx + dy;
    for (;;) {
        plot(static_cast<int>(ax), static_cast<int>(ay), argb);
        if (ax == bx && ay == by) break;
        const long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            ax += sx;
        }
        if (e2 <= dx) {
            err += dx;
            ay += sy;
        }
    }
    Invalidate();
}

Bitmap Form::Render(Color background, int top, int rows) const {
    // end comes from the unclamped top, so a band that starts above the form loses its outside
    // rows: top -5 with 10 rows leaves rows 0 to 4.
    const int end = std::clamp(top + std::max(rows, 0), 0, PixelHeight());
    top = std::clamp(top, 0, PixelHeight());
    rows = std::max(end - top, 0);
    Bitmap out{PixelWidth(), rows, drawing_.Rows(top, rows)};
    const std::uint32_t bg = ToArgb(background);
    for (auto& p : out.pixels)
        if (!(p >> 24)) p = bg;
    for (const auto& img : images_) {
        if (!img->Visible()) continue;
        const Bitmap* pic = img->Picture().image(32);
        if (!pic) continue;
        const int left = img->PixelLeft();
        // Picture rows that fall in the band: with the widget at 10, a band of 10 rows from 15 and
        // a picture 32 high, y runs 5 to 14 and oy 0 to 9.
        const int first = std::max(0, top - img->PixelTop()), last = std::min(pic->height, top + rows - img->PixelTop());
        for (int y = first; y < last; ++y) {
            const int oy = img->PixelTop() + y - top;
            // The picture is drawn at its own size, not the widget's, and alpha is a yes or no
            // test without blending.
            for (int x = 0; x < pic->width; ++x) {
                const int ox = left + x;
                const std::uint32_t p = pic->at(x, y);
                if (ox >= 0 && ox < out.width && (p >> 24)) out.pixels[static_cast<size_t>(oy) * out.width + ox] = p;
            }
        }
    }
    if (cues_) drawFocusCue(out, top, bg);
    return out;
}

// One client pixel as Render shows it, the focus cue aside.
std::uint32_t Form::shownAt(int x, int y, std::uint32_t background) const {
    // Stops at the first pixel that Render would have left on top, so a change to Render's rules
    // for visibility or alpha belongs here too.
    for (auto it = images_.rbegin(); it != images_.rend(); ++it) {
        const Image& img = **it;
        const Bitmap* pic = img.Visible() ? img.Picture().image(32) : nullptr;
        if (!pic) continue;
        const int px = x - img.PixelLeft(), py = y - img.PixelTop();
        if (px >= 0 && py >= 0 && px < pic->width && py < pic->height && (pic->at(px, py) >> 24)) return pic->at(px, py);
    }
    // at makes no range check, so x and y must lie inside the form.
    const std::uint32_t p = drawing_.at(x, y);
    return (p >> 24) ? p : background;
}

ImageArray& Form::AddImageArray(std::string name) {
    arrays_.push_back(std::make_unique<ImageArray>(std::move(name)));
    return *arrays_.back();
}

Image& Form::AddImage(ImageArray* array, int index, double left, double top, double width, double height) {
    // images_ owns the widget and the array keeps a plain pointer. The place in images_ is also
    // the stacking order, so a later widget covers an earlier one.
    images_.push_back(std::make_unique<Image>(*this, array, index, left, top, width, height));
    if (array) array->items_[index] = images_.back().get();
    return *images_.back();
}

MenuItem& Form::AddMenu(std::string name, std::string caption) {
    menus_.push_back(std::make_unique<MenuItem>(*this, nullptr, std::move(name), std::move(caption), std::string{}));
    return *menus_.back();
}

Image* Form::HitTest(int px, int py) const {
    if (px < 0 || py < 0 || px >= PixelWidth() || py >= PixelHeight()) return nullptr;
    // Tests the widget's box, transparent pixels included. A disabled widget still takes the hit
    // from what lies under it, and ClickWidget then refuses the click.
    for (auto it = images_.rbegin(); it != images_.rend(); ++it)
        if ((*it)->Visible() && (*it)->Contains(px, py)) return it->get();
    return nullptr;
}

void Form::ClickWidget(Image& image) {
    if (!loaded_ || !image.Enabled() || !image.Visible()) return;
    EventScope scope;
    // A widget in an array reports through the array's handler, with its index; its own onClick
    // isn't consulted even when the array has none.
    if (image.Array()) {
        if (image.Array()->onClick) image.Array()->onClick(static_cast<std::int16_t>(image.Index()));
    } else if (image.onClick) {
        image.onClick();
    }
}

void Form::Invalidate() {
    if (observer_) observer_->Invalidate();
}

}  // namespace platform
