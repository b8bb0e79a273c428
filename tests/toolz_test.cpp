/*
 * Checks the random-number, waiting, message-box, window, colour and path helpers by feeding them
 * controlled input and comparing exact results or tight bounds. Tests built on the fixture run
 * against a fake desktop: `desk` supplies the tick count, counts pumps, records boxes and calls
 * `duringPump` while a wait is running, so a test can act in the middle of `Pause` without real
 * time passing. The path tests first set the executable name by hand, then start a real probe
 * program and compare what it prints. That last part differs by platform, since the separator, the
 * shell quoting and the use of a symbolic link differ.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <set>

#include "core/services.h"
#include "core/system.h"
#include "fake_desktop.h"
#include "toolz.h"

using namespace platform;
using namespace toolz;

namespace {

// The form is constructed but not loaded, so a test that needs an open window must call `Load`
// itself.
struct ToolzTest : fake::DesktopTest {
    Form form{"frmTest", "Test", 3975, 2775};
    void SetUp() override {
        DesktopTest::SetUp();
        // 7 does not divide 600 (85 steps make 595, 86 make 602), so a wait has to overshoot and
        // the bounds of "less than one step too long" are really exercised.
        desk.step = 7;
    }
};

}  // namespace

TEST_F(ToolzTest, RandomIntFollowsTheFormulaAndItsFailures) {
    struct Case {
        std::int32_t low, high;
        float r;
        int expected;
    };
    // The result is floor(r * span) + low with span = high - low + 1. For 1..12 and r = 0.5 that
    // is floor(6) + 1 = 7. An overflow in the difference, the span or the 16-bit result gives 0
    // instead of an error.
    const Case cases[] = {
        {1, 12, 0.0f, 1},
        {1, 12, 0.999999f, 12},
        {1, 12, 0.5f, 7},
        {5, 5, 0.9f, 5},
        {5, 4, 0.9f, 5},          // span 0 always gives the low bound
        {5, 2, 0.5f, 4},          // negative span: floor(-1) + 5
        {40000, 40000, 0.3f, 0},  // result outside 16 bits
        {-32768, -32768, 0.3f, -32768},
        {32767, 32767, 0.3f, 32767},
        {INT_MIN, INT_MAX, 0.5f, 0},  // span outside 32 bits
        {0, INT_MAX, 0.0f, 0},        // span overflows by one
        {1, INT_MIN, 0.0f, 0},        // the difference overflows though difference + 1 would fit
        {INT_MAX, -2, 0.99999994f, 0},
        {0, 65535, 0.25f, 16384},
        {0, 65535, 0.75f, 0},  // 49152 does not fit in 16 bits
    };
    for (const Case& c : cases) {
        SetRndSource([&] { return c.r; });
        EXPECT_EQ(RandomInt(c.low, c.high), c.expected) << c.low << ".." << c.high << " r=" << c.r;
    }
}

// With the clock frozen, a generator reseeded from it on each call would repeat one value; 10000
// hits in one bucket would make chi2 110000.
TEST_F(ToolzTest, RandomIntWithinOneClockReadingIsUniform) {
    SetTimerSource([] { return 36000.25f; });  // the clock never moves
    // Thirteen slots let the values 1 to 12 index directly. The range assertions in the loop must
    // come before the increment, as they stop an out-of-range index.
    std::array<int, 13> counts{};
    for (int i = 0; i < 10000; ++i) {
        const int v = RandomInt(1, 12);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 12);
        ++counts[v];
    }
    const double expected = 10000.0 / 12;
    double chi2 = 0;
    for (int v = 1; v <= 12; ++v) chi2 += (counts[v] - expected) * (counts[v] - expected) / expected;
    // 11 degrees of freedom: 60 lies far beyond any honest run (p < 1e-8).
    EXPECT_LT(chi2, 60.0);
    for (int v = 1; v <= 12; ++v) EXPECT_GT(counts[v], 600) << v;
}

TEST_F(ToolzTest, PauseOfNothingPumpsNothing) {
    // Negative lengths must be caught before any unsigned arithmetic: INT_MIN converted to 32 bits
    // unsigned would be a wait of 2147483648 ticks.
    for (int ms : {0, -5, INT_MIN}) {
        desk.pumps = 0;
        Pause(ms);
        EXPECT_EQ(desk.pumps, 0) << ms;
    }
}

TEST_F(ToolzTest, PauseLastsItsFullLengthAcrossTheCounterWrap) {
    // The starts cover the signed limit and the unsigned wrap. From 0xffffff00 the counter reaches
    // 0 after 256 ticks and stands at 344 after 600; unsigned subtraction still yields 600. No
    // form is loaded here, so a wait must not need one.
    for (std::uint32_t start : {0u, 0x7fffff00u, 0xffffff00u, 0xfffffffeu}) {
        desk.ticks = start;
        Pause(600);
        const std::uint32_t waited = desk.ticks - start;
        EXPECT_GE(waited, 600u) << start;
        EXPECT_LT(waited, 600u + desk.step) << start;
    }
}

TEST_F(ToolzTest, HandlersRunInsideTheWaitAndNestedWaitsKeepTheirOwnStart) {
    MenuItem& help = form.AddMenu("mnuHelp", "&Help");
    MenuItem& about = help.Add("mnuHelpAbout", "&About...", "F1");
    int abouts = 0;
    std::uint32_t nestedWaited = 0;
    about.onClick = [&] {
        ++abouts;
        const std::uint32_t t0 = desk.ticks;
        // Clearing the hook keeps the nested wait's pumps from clicking the menu item again, so
        // `abouts` stays at 1.
        desk.duringPump = nullptr;
        Pause(100);
        nestedWaited = desk.ticks - t0;
    };
    Load(form);
    desk.ticks = 1000;
    desk.duringPump = [&] {
        if (desk.ticks > 1300) about.Click();
    };
    Pause(600);
    EXPECT_EQ(abouts, 1);
    EXPECT_GE(nestedWaited, 100u);
    EXPECT_GE(desk.ticks - 1000, 600u);
    // The nested wait begins just after 1300 and fits inside the outer one, which ends near 1600.
    // If both shared one start, the outer wait would run to about 1900 and break this bound.
    EXPECT_LT(desk.ticks - 1000, 600u + desk.step);
}

TEST_F(ToolzTest, PauseHeldByAModalBoxEndsAtItsNextTest) {
    Load(form);
    desk.duringPump = [&] {
        // The test for an empty box list limits this to one box, as later pumps would also see
        // more than 200 ticks.
        if (desk.ticks > 200 && desk.boxes.empty()) {
            ShowInfo("held", "About...");
            desk.ticks += 5000;  // the box stayed open for five seconds
        }
    };
    const int before = desk.pumps;
    Pause(600);
    EXPECT_EQ(desk.boxes.size(), 1u);
    // At 7 ticks a pump, 200 is passed after about 29 pumps, while an undisturbed wait of 600
    // takes about 86.
    EXPECT_LT(desk.pumps - before, 40);  // no further pumping once the time was up
}

TEST_F(ToolzTest, PauseReturnsAtOnceWhenItsWindowIsUnloaded) {
    Load(form);
    desk.duringPump = [&] {
        if (desk.ticks >= 70) UnloadAllForms();
    };
    Pause(600);
    // Ending below 100 shows that the unloading stopped the wait, not the elapsed time.
    EXPECT_LT(desk.ticks, 100u);
    EXPECT_TRUE(Forms().empty());
}

TEST_F(ToolzTest, ShowInfoPassesMessageStyleAndTitle) {
    Load(form);
    ShowInfo("You made it with 12 tries!", "Result");
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0], (fake::Box{"You made it with 12 tries!", 64, "Result"}));
}

TEST_F(ToolzTest, UnloadAllFormsUnloadsEveryWindow) {
    // Two windows are loaded so that a loop which skips entries while the list shrinks would be
    // noticed.
    Form other{"frmOther", "Other", 1500, 1500};
    Load(form);
    Load(other);
    UnloadAllForms();
    EXPECT_TRUE(Forms().empty());
    EXPECT_FALSE(form.Loaded());
    EXPECT_FALSE(other.Loaded());
}

TEST_F(ToolzTest, DesktopColoursAreAskedOnEveryCall) {
    EXPECT_EQ(HighlightColor(), RGB(255, 255, 255));
    EXPECT_EQ(ShadowColor(), RGB(128, 128, 128));
    // Changing the colours after a first call would expose a cached value.
    desk.highlight = RGB(250, 240, 230);
    desk.shadow = RGB(10, 20, 30);
    EXPECT_EQ(HighlightColor(), RGB(250, 240, 230));
    EXPECT_EQ(ShadowColor(), RGB(10, 20, 30));
}

TEST(PathTest, AddBackslashEnsuresOneTrailingSeparator) {
    const std::pair<std::string, std::string> cases[] = {
#ifdef _WIN32
        {"C:\\Games", "C:\\Games\\"}, {"C:\\Games\\", "C:\\Games\\"}, {"C:\\", "C:\\"}, {"", "\\"},
        {"C:/Games/", "C:/Games/\\"},  // only the backslash separates here
        {"a b; c", "a b; c\\"},
#else
        {"/usr/games", "/usr/games/"},   {"/usr/games/", "/usr/games/"}, {"/", "/"}, {"", "/"},
        {"C:\\Games\\", "C:\\Games\\/"},  // only "/" separates here
        {"a b; c", "a b; c/"},
#endif
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(AddBackslash(in), out) << in;
}

// An empty executable name gives an empty path, whereas `AddBackslash` turns an empty string into
// a lone separator; the two must not simply be chained.
TEST(PathTest, AppPathIsTheDirectoryWithItsSeparator) {
    const std::pair<std::string, std::string> cases[] = {
#ifdef _WIN32
        {"C:\\Games\\Kavelo\\kavelo.exe", "C:\\Games\\Kavelo\\"},
        {"C:\\kavelo.exe", "C:\\"},  // the drive root, one backslash
#else
        {"/usr/lib/kavelo/kavelo", "/usr/lib/kavelo/"},
        {"/kavelo", "/"},
#endif
        {"", ""},  // unknown directory: a bare file name stays bare
    };
    for (const auto& [exe, out] : cases) {
        App::SetExecutable(exe);
        EXPECT_EQ(AppPath(), out) << exe;
    }
}

namespace {
// Returns the program's whole standard output, or an empty string if the command could not be
// started, which then fails the caller's comparison.
std::string runAndRead(const std::string& path) {
    std::string out;
#ifdef _WIN32
    // The command interpreter strips one pair of outer quotes, hence the extra pair.
    FILE* p = _popen(("\"\"" + path + "\"\"").c_str(), "r");
#else
    // `KAVELO_EMULATOR` must expand to a string literal, because it is joined to the next literal
    // at compile time. The single quotes keep a path with spaces as one argument.
    FILE* p = popen((KAVELO_EMULATOR " '" + path + "'").c_str(), "r");
#endif
    if (p) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
#ifdef _WIN32
        _pclose(p);
#else
        pclose(p);
#endif
    }
    return out;
}
}  // namespace

#ifdef _WIN32
// The real executable's directory, from a folder with a space and from a drive root.
TEST(PathTest, AppPathOfARealExecutable) {
    namespace fs = std::filesystem;
    const fs::path probe = KAVELO_APPPATH_PROBE;
    const fs::path dir = fs::temp_directory_path() / ("kavelo probe " + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::copy_file(probe, dir / "kavelo.exe");
    // Appending an empty component gives `dir` its trailing separator.
    EXPECT_EQ(runAndRead((dir / "kavelo.exe").string()), (dir / "").string() + "\n");
    fs::remove_all(dir);

    const fs::path atRoot = "C:\\kavelo-probe-" + std::to_string(getpid()) + ".exe";
    std::error_code ec;
    // The overload with an error code returns false instead of throwing, so a protected drive root
    // skips the rest rather than failing.
    if (!fs::copy_file(probe, atRoot, ec)) GTEST_SKIP() << "cannot write to C:\\ here: " << ec.message();
    EXPECT_EQ(runAndRead(atRoot.string()), "C:\\\n");
    fs::remove(atRoot);
}
#else
// The real executable's directory, through a symbolic link and from the root directory.
TEST(PathTest, AppPathOfARealExecutable) {
    namespace fs = std::filesystem;
    const fs::path probe = KAVELO_APPPATH_PROBE;
    const fs::path dir = fs::temp_directory_path() / ("kavelo-link-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::create_symlink(probe, dir / "kavelo");
    // The expected directory is the probe's own, not that of the link, so the link must be
    // resolved.
    EXPECT_EQ(runAndRead((dir / "kavelo").string()), probe.parent_path().string() + "/\n");
    fs::remove_all(dir);

    const fs::path atRoot = "/kavelo-probe-" + std::to_string(getpid());
    std::error_code ec;
    if (!fs::copy_file(probe, atRoot, ec)) GTEST_SKIP() << "cannot write to / here: " << ec.message();
    EXPECT_EQ(runAndRead(atRoot.string()), "/\n");
    fs::remove(atRoot);
}
#endif
