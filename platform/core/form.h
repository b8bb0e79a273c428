#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/drawing.h"
#include "core/picture.h"
#include "core/vb.h"

namespace platform {

class Form;
class Image;
class ImageArray;
class MenuItem;

// What the window system host does for a form; the model never sees the host's types.
class FormObserver {
public:
    virtual ~FormObserver() = default;
    virtual void Invalidate() = 0;
    virtual void MenuChanged(MenuItem& item) = 0;
    virtual void Hide() = 0;
    // Keep the pointer's events coming to this window while a button is down, or let them go.
    virtual void CapturePointer(bool) {}
    // Call AccessibleBoard::RunQueued from the event loop, soon.
    virtual void RunLater() {}
    // Tell a reader the keyboard focus is on this widget: it moved there, or the window got
    // the focus. Only while the window has the focus and a reader listens; before any cue shows.
    virtual void FocusMoved(Image&) {}
    // What assistive technology is told of the widget changed (AccessibleChange bits).
    virtual void AccessibleChanged(Image&, unsigned /*changes*/) {}
    // Whether any assistive technology listens; while none does, nothing is described.
    virtual bool AccessibilityListening() const { return true; }
};

// What assistive technology is told of a widget: its name (where it is) and its
// description (what it shows). A host that can have the description heard before the
// name, as a label, does so: what a card shows matters more than where it is.
struct AccessibleText {
    std::string name, description;
    bool available = true;  // a press would be taken
    bool operator==(const AccessibleText&) const = default;
};
enum AccessibleChange : unsigned { kNameChanged = 1, kDescriptionChanged = 2, kAvailableChanged = 4 };

// The keys that play the board, whatever the desktop calls them.
enum class BoardKey { Left, Right, Up, Down, Home, End, Press };

// A windowless image widget: shows its picture at the picture's own size.
// Position and size are kept in twips and read in the parent's current scale.
class Image {
public:
    Image(Form& parent, ImageArray* array, int index, double left, double top, double width, double height);

    Form* Parent() const { return parent_; }
    int Index() const { return index_; }
    ImageArray* Array() const { return array_; }

    double Left() const;
    double Top() const;
    double Width() const;
    double Height() const;
    void Move(double left, double top);  // in the parent's current scale

    const platform::Picture& Picture() const { return picture_; }
    void SetPicture(const platform::Picture& p);
    const std::string& Tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    Boolean Enabled() const { return enabled_; }
    void SetEnabled(Boolean on) { enabled_ = on ? vbTrue : vbFalse; }
    Boolean Visible() const { return visible_; }
    void SetVisible(Boolean on);

    // Rectangle in logical pixels of the client area.
    int PixelLeft() const;
    int PixelTop() const;
    int PixelWidth() const;
    int PixelHeight() const;
    bool Contains(int px, int py) const;

    std::function<void()> onClick;  // single widgets; arrays use the array's handler

private:
    Form* parent_;
    ImageArray* array_;
    int index_;
    double left_, top_, width_, height_;  // twips
    platform::Picture picture_;
    std::string tag_;
    Boolean enabled_ = vbTrue;
    Boolean visible_ = vbTrue;
};

// A widget array addressed by index, sharing one click handler that gets the index.
class ImageArray {
public:
    explicit ImageArray(std::string name) : name_(std::move(name)) {}
    Image& operator()(int index) const;  // throws std::out_of_range for a missing element
    const std::string& Name() const { return name_; }
    int LBound() const;
    int UBound() const;
    std::function<void(std::int16_t)> onClick;

private:
    friend class Form;
    std::string name_;
    std::map<int, Image*> items_;
};

class MenuItem {
public:
    MenuItem(Form& form, MenuItem* parent, std::string name, std::string caption, std::string shortcut);

    const std::string& Name() const { return name_; }
    // "&" marks the access key; a tab puts the rest right-aligned as a key hint.
    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    // A portable key name such as "Ctrl+N" or "F1"; empty for none.
    const std::string& Shortcut() const { return shortcut_; }
    bool IsSeparator() const { return caption_ == "-"; }
    Boolean Enabled() const { return enabled_; }
    void SetEnabled(Boolean on);
    MenuItem* Parent() const { return parent_; }
    const std::vector<std::unique_ptr<MenuItem>>& Items() const { return items_; }
    MenuItem& Add(std::string name, std::string caption, std::string shortcut = {});

    // Raised by choosing the item or pressing its shortcut.
    void Click();
    std::function<void()> onClick;

private:
    Form& form_;
    MenuItem* parent_;
    std::string name_, caption_, shortcut_;
    Boolean enabled_ = vbTrue;
    std::vector<std::unique_ptr<MenuItem>> items_;
};

class Form {
public:
    Form(std::string name, std::string caption, int clientWidthTwips, int clientHeightTwips);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Caption() const { return caption_; }
    const platform::Picture& Icon() const { return icon_; }
    void SetIcon(const platform::Picture& p) { icon_ = p; }
    bool Loaded() const { return loaded_; }

    // Drawing surface.
    std::int32_t ScaleMode() const { return scaleMode_; }
    void SetScaleMode(std::int32_t mode);  // 1 twips or 3 pixels; anything else is refused
    std::int32_t DrawWidth() const { return drawWidth_; }
    void SetDrawWidth(std::int32_t width);  // at least 1
    Boolean AutoRedraw() const { return autoRedraw_; }
    void SetAutoRedraw(Boolean on) { autoRedraw_ = on ? vbTrue : vbFalse; }
    double ScaleWidth() const { return ToScale(clientWidth_); }
    double ScaleHeight() const { return ToScale(clientHeight_); }
    // Flags 38: a plain segment one pen wide between two absolute points in the
    // current scale, both end pixels painted. Other flags draw nothing.
    void Line(std::int32_t flags, double x1, double y1, double x2, double y2, Color color);

    // The persistent image: what has been drawn, 0 (transparent) where nothing has.
    Bitmap PersistentImage() const { return drawing_.ToBitmap(); }
    int PixelWidth() const { return drawing_.width(); }
    // The client area as shown: background, persistent image, then every visible
    // widget's picture in creation order, clipped to the client area.
    Bitmap Render(Color background) const { return Render(background, 0, PixelHeight()); }
    // The same rows [top, top + rows) only. The Qt host paints in bands of kBandRows: a copy of
    // the whole area at every paint would keep its pages in glibc's heap for the rest of the run.
    Bitmap Render(Color background, int top, int rows) const;
    static constexpr int kBandRows = 32;
    int PixelHeight() const { return drawing_.height(); }

    double ToScale(double twips) const;
    double FromScale(double value) const;

    // Widgets, in creation order (also the painting order).
    ImageArray& AddImageArray(std::string name);
    Image& AddImage(ImageArray* array, int index, double left, double top, double width, double height);
    const std::vector<std::unique_ptr<Image>>& Images() const { return images_; }
    MenuItem& AddMenu(std::string name, std::string caption);
    const std::vector<std::unique_ptr<MenuItem>>& Menus() const { return menus_; }

    // The topmost visible widget under a client pixel, or null.
    Image* HitTest(int px, int py) const;
    // Raises the widget's click if it is enabled and the form is loaded.
    void ClickWidget(Image& image);

    // Keyboard play over a widget array laid out in rows of `columns`, left to right,
    // then top to bottom. The focus starts on the lowest index.
    void SetKeyboardGrid(ImageArray& array, int columns);
    ImageArray* KeyboardGrid() const { return grid_; }
    Image* Focused() const;
    // Whether the window showing the form holds the keyboard focus, as FormInput::FocusChanged
    // last said. Without it no widget is focused for a reader, and no move is told.
    bool WindowFocused() const { return windowFocused_; }
    void SetWindowFocus(bool focused);
    // Tells a reader of the focused widget if the window got the focus since the last time:
    // from the event loop, after the desktop has told of the window itself.
    void TellFocusIfDue();
    // Whether the focus cue shows: only once a board key has been used.
    bool FocusCues() const { return cues_; }
    // Moves the focus or presses the focused widget. While a handler runs (a wait, a
    // box) a key changes nothing. Returns false when the form plays no keyboard grid.
    bool KeyPress(BoardKey key);
    // Presses a widget as a click would, unless a handler is running.
    void PressWidget(Image& image);
    // A pointer click: the focus follows it to a grid widget, then the widget is clicked.
    void PointerClick(Image& image);

    // The form's own words for each grid widget, for assistive technology.
    void SetDescriber(std::function<AccessibleText(const Image&)> describe);
    // As told now: unavailable too whenever a press would be refused.
    AccessibleText Accessible(const Image& image) const;
    // Tells the observer what changed for each grid widget since the last time, the
    // focused one first: a reader speaks for that one, and the others' news must not
    // hold it up. Run where the world can look, as painting is: in pumps, at boxes,
    // after handlers; and by the host as soon as a reader starts to listen, so that what
    // changes next is news to it.
    void RefreshAccessible();

    std::function<void()> onLoad;

    void SetObserver(FormObserver* o) { observer_ = o; }
    FormObserver* Observer() const { return observer_; }
    void Invalidate();

private:
    friend void Load(Form&);
    friend void Unload(Form&);
    friend class MenuItem;
    void plot(int x, int y, std::uint32_t argb);
    void moveFocus(int index);
    void tellFocus() const;
    std::uint32_t shownAt(int x, int y, std::uint32_t background) const;
    void drawFocusCue(Bitmap& out, int top, std::uint32_t background) const;

    std::string name_, caption_;
    platform::Picture icon_;
    int clientWidth_, clientHeight_;  // twips
    std::int32_t scaleMode_ = vbTwips;
    std::int32_t drawWidth_ = 1;
    Boolean autoRedraw_ = vbFalse;
    Drawing drawing_;
    bool loaded_ = false;
    std::vector<std::unique_ptr<ImageArray>> arrays_;
    std::vector<std::unique_ptr<Image>> images_;
    std::vector<std::unique_ptr<MenuItem>> menus_;
    FormObserver* observer_ = nullptr;
    ImageArray* grid_ = nullptr;
    int gridColumns_ = 1;
    int focus_ = 0;
    bool cues_ = false;
    bool windowFocused_ = false;
    bool focusUntold_ = false;
    std::function<AccessibleText(const Image&)> describe_;
    std::map<int, AccessibleText> told_;
};

}  // namespace platform
