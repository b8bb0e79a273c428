#include <gtest/gtest.h>

#include "qt/desktop_probe.h"

using platform::qt::Answer;
using platform::qt::ChooseDesktop;
using platform::qt::DesktopSeen;
using platform::qt::Reply;

namespace {

const Reply kYes{Answer::Yes, {}, {}};
const Reply kNoDisplay{Answer::Unset, {}, {}};
const Reply kXGone{Answer::Absent, ":5", {}};
const Reply kXRefuses{Answer::Refused, ":5", "Authorization required"};
const Reply kNoCompositor{Answer::Absent, {}, {}};
const Reply kWaylandGone{Answer::Absent, "wayland-1", {}};
const Reply kNoPlugin{Answer::NoPlugin, "wayland-1", {}};

struct Case {
    const char* name;
    DesktopSeen seen;
    bool ok;
    const char* platform;  // what Qt is pointed at, "" where Qt finds it itself
    const char* problem;
};
// CTest lists each case by its name, not by its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"x_answers", {"", "", kYes, kNoCompositor}, true, "", ""},
    {"x_session_answers", {"", "x11", kYes, kWaylandGone}, true, "", ""},
    {"wayland_session_answers", {"", "wayland", kXGone, kYes}, true, "", ""},
    // Qt would try the dead compositor first and complain before it falls back to X.
    {"wayland_session_gone_x_answers", {"", "wayland", kYes, kWaylandGone}, true, "xcb", ""},
    // Qt alone would try X only; the compositor that answers is the desktop.
    {"only_wayland_answers", {"", "", kNoDisplay, kYes}, true, "wayland", ""},
    {"told_xcb_x_answers", {"xcb", "", kYes, kNoCompositor}, true, "", ""},
    {"told_a_list_second_answers", {"wayland;xcb", "", kYes, kWaylandGone}, true, "", ""},
    {"told_offscreen", {"offscreen", "", kNoDisplay, kNoCompositor}, true, "", ""},
    {"told_xcb_with_options", {"xcb:nograb", "", kYes, kNoCompositor}, true, "", ""},
    {"nothing", {"", "", kNoDisplay, kNoCompositor}, false, "", "DISPLAY is not set and no Wayland compositor answers"},
    {"both_gone",
     {"", "", kXGone, kWaylandGone},
     false,
     "",
     "no X server answers at :5 and no Wayland compositor answers at wayland-1"},
    {"wayland_session_both_gone",
     {"", "wayland", kXGone, kWaylandGone},
     false,
     "",
     "no Wayland compositor answers at wayland-1 and no X server answers at :5"},
    {"x_refuses",
     {"", "", kXRefuses, kNoCompositor},
     false,
     "",
     "the X server at :5 refused the connection (Authorization required) and no Wayland compositor answers"},
    {"no_wayland_plugin",
     {"", "", kNoDisplay, kNoPlugin},
     false,
     "",
     "DISPLAY is not set and a Wayland compositor answers at wayland-1 but Qt's Wayland plugin is not installed"},
    // Told to use X alone, the compositor that answers is no way out, and goes unnamed.
    {"told_xcb_x_gone", {"xcb", "", kXGone, kYes}, false, "", "no X server answers at :5"},
    {"told_xcb_twice", {"xcb;xcb", "", kXGone, kYes}, false, "", "no X server answers at :5"},
    {"told_nothing", {";", "", kYes, kYes}, false, "", "QT_QPA_PLATFORM names no platform"},
};

class ChooseDesktopTest : public ::testing::TestWithParam<Case> {};

TEST_P(ChooseDesktopTest, FollowsQtsOrderAndNamesWhatFailed) {
    const Case& c = GetParam();
    const auto choice = ChooseDesktop(c.seen);
    EXPECT_EQ(choice.ok, c.ok);
    EXPECT_EQ(choice.platform, c.platform);
    EXPECT_EQ(choice.problem, c.problem);
}

INSTANTIATE_TEST_SUITE_P(Environments, ChooseDesktopTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
