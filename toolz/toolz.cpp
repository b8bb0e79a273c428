/*
 * Small helpers for a forms program: random numbers, a timed wait, sound and message calls, path
 * joining, form unloading and bevel drawing. Nothing is cached here between calls; window, colour
 * and path values are fetched from the platform layer when needed. The two bevel routines share
 * one colour rule and one pattern: switch the form to one-pixel lines in pixel units, draw edge by
 * edge, then put the old width and scale back.
 */
#include "toolz.h"

#include <cmath>

#include "core/os.h"
#include "core/services.h"
#include "core/system.h"

namespace toolz {

using namespace platform;

std::int16_t RandomInt(std::int32_t lngLow, std::int32_t lngHigh) {
    Randomize(Timer());
    // Drawn before the range is checked, so a rejected range still uses up one number.
    const float r = Rnd();
    // Each 32-bit step fails on its own: a difference that overflows is not rescued by the + 1.
    std::int32_t diff = 0, span = 0;
    if (__builtin_sub_overflow(lngHigh, lngLow, &diff) || __builtin_add_overflow(diff, 1, &span)) return 0;
    // For 1 to 6 the span is 6, so r = 0.5 gives floor(3.0) + 1 = 4. Adding in double keeps a
    // large lngLow from overflowing.
    const double sum = std::floor(static_cast<double>(r) * static_cast<double>(span)) + lngLow;
    // Checked before the cast, because converting an out-of-range double to a 16-bit integer is
    // undefined. A caller can't tell this 0 from a drawn 0.
    if (sum < -32768.0 || sum > 32767.0) return 0;
    return static_cast<std::int16_t>(sum);
}

void Pause(std::int32_t lngMilliseconds) {
    const std::uint32_t start = GetTickCount();
    // Noted once at entry: with no form open at the start, the wait runs its full time instead of
    // ending at once.
    const bool serving = !Forms().empty();
    for (;;) {
        // For example, a start of 0xFFFFFFF0 and a current count of 0x10 give 32 ms.
        const std::uint32_t elapsed = GetTickCount() - start;  // unsigned: survives the wrap
        // Zero or negative waits return before any events are handled. This test also keeps the
        // remaining time passed to WaitEvents above zero.
        if (lngMilliseconds <= 0 || elapsed >= static_cast<std::uint32_t>(lngMilliseconds)) return;
        if (serving && Forms().empty()) return;  // the window went away during the wait
        WaitEvents(static_cast<std::uint32_t>(lngMilliseconds) - elapsed);
    }
}

void PlayWave(std::string strFileName) { platform::StartSound(strFileName); }

void ShowInfo(std::string strPrompt, std::string strTitle) { MsgBox(strPrompt, vbInformation, strTitle); }

std::string AddBackslash(std::string strPath) {
    const char sep = os::PathSeparator();
    // An empty path has no last character to test, so it falls through and becomes a lone
    // separator.
    if (!strPath.empty() && strPath.back() == sep) return strPath;
    return strPath + sep;
}

std::string AppPath() {
    const std::string dir = App::Path();
    // Kept empty here, since AddBackslash would turn an unknown directory into a root path.
    return dir.empty() ? std::string{} : AddBackslash(dir);
}

void UnloadAllForms() {
    for (Form* form : Forms()) Unload(*form);
}

Color HighlightColor() { return GetSysColor(COLOR_BTNHIGHLIGHT); }
Color ShadowColor() { return GetSysColor(COLOR_BTNSHADOW); }

namespace {
constexpr std::int32_t kSegment = 38;
enum class Ink { A, B, Black };

// A is used for top and left edges, B for right and bottom. Swapping highlight and shadow between
// them is all that separates raised from sunken.
Color inkColor(Ink ink, bool raised) {
    switch (ink) {
        case Ink::Black: return 0;
        case Ink::A: return raised ? HighlightColor() : ShadowColor();
        case Ink::B: return raised ? ShadowColor() : HighlightColor();
    }
    return 0;
}
}  // namespace

void DrawFormBevel(Form& frmForm, Boolean blnRaised, Boolean blnThick) {
    // Stays on after the call; only the scale mode and line width are restored.
    frmForm.SetAutoRedraw(vbTrue);
    const std::int32_t savedScale = frmForm.ScaleMode();
    const std::int32_t savedWidth = frmForm.DrawWidth();
    frmForm.SetScaleMode(vbPixels);
    frmForm.SetDrawWidth(1);

    struct Seg {
        double x1, y1, x2, y2;
    };
    // W and H are read afresh for each segment, as it is drawn.
    auto draw = [&](auto pts, Ink ink) {
        const double W = frmForm.ScaleWidth(), H = frmForm.ScaleHeight();
        const Seg s = pts(W, H);
        frmForm.Line(kSegment, s.x1, s.y1, s.x2, s.y2, inkColor(ink, blnRaised != 0));
    };
    if (!blnThick) {
        draw([](double W, double) { return Seg{0, 0, W - 1, 0}; }, Ink::A);
        draw([](double, double H) { return Seg{0, 0, 0, H - 1}; }, Ink::A);
        draw([](double W, double H) { return Seg{W - 1, 0, W - 1, H - 1}; }, Ink::B);
        draw([](double W, double H) { return Seg{0, H - 1, W - 1, H - 1}; }, Ink::B);
    } else {
        // The thick style puts black outermost and the coloured line one pixel inside it: with W =
        // 100, the right side has black at x = 99 and B at 98.
        draw([](double W, double) { return Seg{0, 0, W - 1, 0}; }, Ink::Black);
        draw([](double W, double) { return Seg{0, 1, W - 1, 1}; }, Ink::A);
        draw([](double, double H) { return Seg{0, 0, 0, H - 1}; }, Ink::Black);
        draw([](double, double H) { return Seg{1, 1, 1, H - 1}; }, Ink::A);
        draw([](double W, double H) { return Seg{W - 1, 1, W - 1, H - 1}; }, Ink::Black);
        draw([](double W, double H) { return Seg{W - 2, 1, W - 2, H - 1}; }, Ink::B);
        draw([](double W, double H) { return Seg{1, H - 1, W - 2, H - 1}; }, Ink::Black);
        draw([](double W, double H) { return Seg{1, H - 2, W - 2, H - 2}; }, Ink::B);
    }

    frmForm.SetScaleMode(savedScale);
    frmForm.SetDrawWidth(savedWidth);
}

void DrawControlBevel(Form& frmForm, Image& ctlControl, Boolean blnRaised, Boolean blnThick) {
    frmForm.SetAutoRedraw(vbTrue);
    const std::int32_t savedWidth = frmForm.DrawWidth();
    const std::int32_t savedScale = frmForm.ScaleMode();
    frmForm.SetDrawWidth(1);
    frmForm.SetScaleMode(vbPixels);

    struct Seg {
        double x1, y1, x2, y2;
    };
    // The widget's rectangle and parent are read afresh for each segment, as it is drawn.
    auto draw = [&](auto pts, Ink ink) {
        const double L = ctlControl.Left(), T = ctlControl.Top();
        const double R = L + ctlControl.Width(), B = T + ctlControl.Height();
        const Seg s = pts(L, T, R, B);
        // A control without a parent gets no bevel. The pixel settings above go to frmForm, so
        // they govern these lines only when it is that parent.
        if (Form* parent = ctlControl.Parent())
            parent->Line(kSegment, s.x1, s.y1, s.x2, s.y2, inkColor(ink, blnRaised != 0));
    };
    if (!blnThick) {
        // The frame lies just outside the control: with L = 10 and width 32, R is 42, and the
        // vertical lines fall at x = 9 and 42.
        draw([](double L, double T, double R, double) { return Seg{L - 1, T - 1, R, T - 1}; }, Ink::A);
        draw([](double L, double T, double, double B) { return Seg{L - 1, T - 1, L - 1, B}; }, Ink::A);
        draw([](double L, double, double R, double B) { return Seg{L - 1, B, R, B}; }, Ink::B);
        draw([](double, double T, double R, double B) { return Seg{R, T - 1, R, B}; }, Ink::B);
    } else {
        // Black goes one pixel further out than the coloured lines, at x = 8 and 43 for the same
        // control.
        draw([](double L, double T, double R, double) { return Seg{L - 1, T - 2, R, T - 2}; }, Ink::Black);
        draw([](double L, double T, double R, double) { return Seg{L - 1, T - 1, R, T - 1}; }, Ink::A);
        draw([](double L, double T, double, double B) { return Seg{L - 2, T - 2, L - 2, B}; }, Ink::Black);
        draw([](double L, double T, double, double B) { return Seg{L - 1, T - 1, L - 1, B}; }, Ink::A);
        draw([](double L, double, double R, double B) { return Seg{L - 2, B + 1, R, B + 1}; }, Ink::Black);
        draw([](double L, double, double R, double B) { return Seg{L - 1, B, R, B}; }, Ink::B);
        draw([](double, double T, double R, double B) { return Seg{R + 1, T - 2, R + 1, B + 1}; }, Ink::Black);
        draw([](double, double T, double R, double B) { return Seg{R, T - 1, R, B}; }, Ink::B);
    }

    frmForm.SetDrawWidth(savedWidth);
    frmForm.SetScaleMode(savedScale);
}

}  // namespace toolz
