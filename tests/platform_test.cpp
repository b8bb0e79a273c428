/*
 * Exercises the toolkit against a fake desktop: a form's scale, line drawing, hit testing,
 * rendering and unloading, then random numbers, the program's name and starting another copy of
 * it. The form tests share a fixture that builds a new form for each test, and they read results
 * back from the persistent image, the rendered bitmap or the clicks a handler recorded. The fake
 * desktop counts quits and can run code inside an event pump, which lets a test unload a form
 * while its own handler is active. The process tests write small programs into a scratch
 * directory, start them and inspect what they left there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>

#include <csignal>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "core/form.h"
#include "core/services.h"
#include "fake_desktop.h"
#ifdef _WIN32
#include "windows_test.h"
#endif

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Bitmap pixels hold alpha, red, green and blue from the top byte down, so opaque red is ffff0000
// and an untouched pixel is 0.
constexpr std::uint32_t kRed = 0xffff0000u;

// A 32x32 picture with transparent corners, like the card back.
Picture cornerlessPicture() {
    Bitmap b;
    b.width = b.height = 32;
    // Opaque green first; the loops then clear pixels 0, 31, 992 and 1023, the four corners.
    b.pixels.assign(32 * 32, 0xff00ff00u);
    for (int y : {0, 31})
        for (int x : {0, 31}) b.pixels[y * 32 + x] = 0;
    return Picture({b});
}

// At 15 twips a pixel the client area is 3975 / 15 = 265 by 2775 / 15 = 185 pixels, the limits
// used throughout these tests. The form is built after the fake desktop's fixture base and
// destroyed before it.
struct Fixture : fake::DesktopTest {
    Form form{"frmTest", "Test", 3975, 2775};
};

}  // namespace

using FormTest = Fixture;

TEST_F(FormTest, ScaleConvertsBetweenTwipsAndPixels) {
    EXPECT_EQ(form.ScaleMode(), vbTwips);
    EXPECT_DOUBLE_EQ(form.ScaleWidth(), 3975);
    EXPECT_DOUBLE_EQ(form.ScaleHeight(), 2775);
    Image& img = form.AddImage(nullptr, 0, 240, 840, 480, 480);
    // Changing the mode moves nothing; the same places are only reported in other units. The image
    // at 240, 840 twips now reads 16, 56.
    form.SetScaleMode(vbPixels);
    EXPECT_DOUBLE_EQ(form.ScaleWidth(), 265);
    EXPECT_DOUBLE_EQ(form.ScaleHeight(), 185);
    EXPECT_DOUBLE_EQ(img.Left(), 16);
    EXPECT_DOUBLE_EQ(img.Top(), 56);
    EXPECT_DOUBLE_EQ(img.Width(), 32);
    // Move takes the scale in force at the call: pixels 20 and 60 read back as 300 and 900 twips.
    img.Move(20, 60);
    form.SetScaleMode(vbTwips);
    EXPECT_DOUBLE_EQ(img.Left(), 300);
    EXPECT_DOUBLE_EQ(img.Top(), 900);
    form.SetScaleMode(7);  // unsupported modes are refused, the old one stays
    EXPECT_EQ(form.ScaleMode(), vbTwips);
}

TEST_F(FormTest, LinePaintsBothEndsInTheCurrentScale) {
    form.SetAutoRedraw(vbTrue);
    form.SetScaleMode(vbPixels);
    form.Line(38, 3, 5, 9, 5, RGB(255, 0, 0));
    form.SetScaleMode(vbTwips);
    form.Line(38, 10 * 15, 2 * 15, 10 * 15, 7 * 15, RGB(0, 0, 255));  // vertical, in twips
    // Columns 3 to 9 and rows 2 to 7 include both end points. The loops also look at the
    // neighbours, so a line one pixel too long or too short fails.
    const Bitmap& img = form.PersistentImage();
    for (int x = 0; x < 10; ++x) EXPECT_EQ(img.at(x, 5), (x >= 3 && x <= 9) ? kRed : 0u) << "x=" << x;
    for (int y = 0; y < 10; ++y) EXPECT_EQ(img.at(10, y), (y >= 2 && y <= 7) ? 0xff0000ffu : 0u) << "y=" << y;
    form.Line(38, 30 * 15, 30 * 15, 30 * 15, 30 * 15, RGB(0, 0, 0));  // a single point
    EXPECT_EQ(form.PersistentImage().at(30, 30), 0xff000000u);
}

TEST_F(FormTest, LineHonoursPenWidthFlagsAndAutoRedraw) {
    form.SetScaleMode(vbPixels);
    form.Line(38, 1, 1, 5, 1, RGB(255, 0, 0));  // AutoRedraw off: nothing is kept
    form.SetAutoRedraw(vbTrue);
    form.Line(6, 1, 1, 5, 1, RGB(255, 0, 0));  // other flags are not plain segments
    // Neither call above may leave a mark: the first came before AutoRedraw was on, the second
    // passes 6 in place of 38.
    for (auto p : form.PersistentImage().pixels) ASSERT_EQ(p, 0u);
    // A pen of 3 reaches one pixel beyond the segment on every side: 10 to 12 on row 10 becomes
    // columns 9 to 13 on rows 9 to 11. The loops check a border one pixel wider.
    form.SetDrawWidth(3);
    form.Line(38, 10, 10, 12, 10, RGB(255, 0, 0));
    // Copied by value, unlike the reference in the test above, so it stays a snapshot to compare
    // with after the next two calls.
    const Bitmap img = form.PersistentImage();
    for (int y = 8; y <= 12; ++y)
        for (int x = 8; x <= 14; ++x)
            EXPECT_EQ(img.at(x, y), (y >= 9 && y <= 11 && x >= 9 && x <= 13) ? kRed : 0u) << x << "," << y;
    form.Line(38, -1e300, 0, 1e300, 0, 0);  // absurd coordinates draw nothing and return
    form.Line(38, -5, -5, 300, -5, 0);      // off the client area: clipped away
    EXPECT_EQ(form.PersistentImage().pixels, img.pixels);
}

// In pixels the first card covers 16 to 47 both ways, the second starts at column 56 and the third
// at row 192, below the last client row, 184. A hit needs a visible widget and a point inside the
// client area; a click sent straight to a widget needs it enabled but not on screen.
TEST_F(FormTest, HitTestAndClicks) {
    ImageArray& cards = form.AddImageArray("cards");
    std::vector<int> clicked;
    cards.onClick = [&](std::int16_t i) { clicked.push_back(i); };
    Image& a = form.AddImage(&cards, 1, 240, 240, 480, 480);
    Image& b = form.AddImage(&cards, 2, 840, 240, 480, 480);
    Image& below = form.AddImage(&cards, 3, 240, 2880, 480, 480);  // under the client area
    a.SetPicture(cornerlessPicture());
    Load(form);

    EXPECT_EQ(form.HitTest(16, 16), &a);  // a transparent corner still belongs to the card
    EXPECT_EQ(form.HitTest(47, 47), &a);
    EXPECT_EQ(form.HitTest(48, 16), nullptr);  // the gap between cards
    EXPECT_EQ(form.HitTest(56, 20), &b);
    // This point lies inside the third card's square, which begins at row 192, so only the client
    // area limit makes it a miss.
    EXPECT_EQ(form.HitTest(20, 195), nullptr);  // off the client area
    form.ClickWidget(a);
    b.SetEnabled(vbFalse);
    form.ClickWidget(b);  // dropped
    b.SetEnabled(1);      // any non-zero is true
    // Whatever non-zero value was set, reading it back gives vbTrue, so comparisons with vbTrue
    // hold.
    EXPECT_EQ(b.Enabled(), vbTrue);
    b.SetVisible(vbFalse);
    EXPECT_EQ(form.HitTest(56, 20), nullptr);
    form.ClickWidget(below);  // enabled but off the client area: still the array's click
    // Only the first and third cards reach the handler; the second was clicked while disabled and
    // adds nothing.
    EXPECT_EQ(clicked, (std::vector<int>{1, 3}));
    EXPECT_THROW(cards(4), std::out_of_range);
}

TEST_F(FormTest, RenderShowsOnlyVisibleWidgetsInsideTheClientArea) {
    const Picture pic = cornerlessPicture();
    Image& shown = form.AddImage(nullptr, 0, 240, 240, 480, 480);
    Image& hidden = form.AddImage(nullptr, 0, 840, 240, 480, 480);
    // Its top is 2760 / 15 = 184, the last row of the client area, so 31 of its 32 rows are cut
    // off. The next image starts at row 272 and is wholly outside.
    Image& offClient = form.AddImage(nullptr, 0, 240, 2760, 480, 480);  // one pixel row inside
    Image& farBelow = form.AddImage(nullptr, 0, 240, 4080, 480, 480);
    for (Image* i : {&shown, &hidden, &offClient, &farBelow}) i->SetPicture(pic);
    hidden.SetVisible(vbFalse);
    form.SetAutoRedraw(vbTrue);
    form.SetScaleMode(vbPixels);
    form.Line(38, 0, 0, 264, 0, RGB(0, 0, 255));

    const Bitmap out = form.Render(RGB(192, 192, 192));
    const std::uint32_t face = 0xffc0c0c0u, green = 0xff00ff00u;
    EXPECT_EQ(out.width, 265);
    EXPECT_EQ(out.height, 185);
    EXPECT_EQ(out.at(0, 0), 0xff0000ffu);
    EXPECT_EQ(out.at(16, 16), face);  // transparent corner shows the background
    EXPECT_EQ(out.at(17, 16), green);
    EXPECT_EQ(out.at(60, 20), face);    // hidden widget
    EXPECT_EQ(out.at(20, 184), green);  // only the top row of the low widget shows
    // The whole set of colours is compared, so a blended edge or a stray pixel anywhere fails, not
    // only at the points sampled above.
    std::set<std::uint32_t> colours(out.pixels.begin(), out.pixels.end());
    EXPECT_EQ(colours, (std::set<std::uint32_t>{face, green, 0xff0000ffu}));
}

TEST_F(FormTest, UnloadHidesAtOnceAndEndsOnlyAfterTheOutermostHandler) {
    MenuItem& file = form.AddMenu("mnuFile", "&File");
    MenuItem& quit = file.Add("mnuFileQuit", "&Quit");
    bool stillRunning = false;
    // Quit chosen from inside a pump of a running handler.
    desk.duringPump = [&] { quit.Click(); };
    // Runs nested: ClickWidget calls the card's handler, DoEvents pumps, the fake desktop clicks
    // Quit, and Unload returns into the handler that is still active.
    quit.onClick = [&] { Unload(form); };
    ImageArray& cards = form.AddImageArray("cards");
    Image& card = form.AddImage(&cards, 1, 240, 240, 480, 480);
    cards.onClick = [&](std::int16_t) {
        DoEvents();
        // The form must already be unloaded and out of Forms while no quit has been counted.
        // Quitting here would end the program under a handler that has lines left to run.
        stillRunning = !form.Loaded() && desk.quits == 0 && Forms().empty();
    };
    Load(form);
    ASSERT_EQ(Forms().size(), 1u);
    form.ClickWidget(card);
    EXPECT_TRUE(stillRunning);
    // The quit comes once the outermost handler has returned, and the clicks below must not add a
    // second.
    EXPECT_EQ(desk.quits, 1);
    EXPECT_FALSE(form.Loaded());
    form.ClickWidget(card);  // an unloaded form takes no more clicks
    quit.Click();
    EXPECT_EQ(desk.quits, 1);
}

// A Randomize that simply reset the generator from its argument would give one value 200 times.
// The limit of 190 distinct values leaves room for a few chance repeats.
TEST(RandomTest, ReseedingWithOneClockReadingStillVaries) {
    std::set<float> draws;
    for (int i = 0; i < 200; ++i) {
        Randomize(43200.5f);
        const float r = Rnd();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        draws.insert(r);
    }
    EXPECT_GT(draws.size(), 190u);
}

TEST(AppTest, PathAndNameOfTheExecutable) {
    struct Case {
        const char* exe;
        const char* path;
        const char* name;
    };
    // The name loses its last extension and keeps spaces and semicolons. The path has no trailing
    // separator except at a root, where removing it would leave no usable directory.
    const Case cases[] = {
#ifdef _WIN32
        {"C:\\Games\\Kavelo\\kavelo.exe", "C:\\Games\\Kavelo", "kavelo"},
        {"C:\\kavelo.exe", "C:\\", "kavelo"},  // a drive root keeps its backslash
        {"\\\\server\\games\\kavelo.exe", "\\\\server\\games", "kavelo"},
        {"D:\\a b\\kavelo copy; x.exe", "D:\\a b", "kavelo copy; x"},
#else
        {"/usr/lib/kavelo/kavelo", "/usr/lib/kavelo", "kavelo"},
        {"/kavelo", "/", "kavelo"},
        {"/opt/games/kavelo.bin", "/opt/games", "kavelo"},
        {"/home/a b/kavelo copy; touch x", "/home/a b", "kavelo copy; touch x"},
#endif
        {"", "", ""},
    };
    // Runs before SetTitle because App keeps its state between calls: once a title is set it no
    // longer follows the file name, as the last check shows.
    for (const Case& c : cases) {
        App::SetExecutable(c.exe);
        EXPECT_EQ(App::Path(), c.path) << c.exe;
        EXPECT_EQ(App::EXEName(), c.name) << c.exe;
        EXPECT_EQ(App::Title(), c.name) << "a program that names itself nothing is called by its file";
    }
    // The toolkit knows no program's name of its own: the title is the one the program gives.
    App::SetTitle("Pairs 3.1");
    EXPECT_EQ(App::Title(), "Pairs 3.1");
    App::SetExecutable("");
    EXPECT_EQ(App::Title(), "Pairs 3.1");
}

namespace {
// The process id keeps simultaneous runs apart. Ids are reused and a failed ASSERT skips the
// caller's clean-up, so leftovers are removed before the directory is made.
fs::path scratchDir(const char* tag) {
    fs::path dir = fs::temp_directory_path() / ("kavelo-" + std::string(tag) + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}
}  // namespace

#ifdef _WIN32
TEST(ShellTest, StartsExactlyTheNamedFileWithoutAShell) {
    const fs::path dir = scratchDir("shell");
    // A space and a semicolon: one quoted path, no command interpreter in between.
    const fs::path exe = dir / "kavelo copy; x.exe";
    fs::copy_file(KAVELO_SPAWN_PROBE, exe);
    const long pid = Shell(exe.string(), 1);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wintest::WaitForProcess(pid), 0);
    // No arguments, and a command line that is the quoted path alone; without the quotes the space
    // would split the path.
    EXPECT_EQ(wintest::ReadProbe(dir), "args=0 command=\"" + exe.string() + "\"");
    fs::remove_all(dir);
}

TEST(ShellTest, RefusesWhatCannotRun) {
    const fs::path dir = scratchDir("noshell");
    std::ofstream(dir / "kavelo.exe") << "not a program\r\n";
    std::ofstream(dir / "empty.exe");
    // Missing, not a program, empty, a directory and no name at all: Shell reports each with 0
    // where a started process gives a positive id.
    for (const fs::path& p : {dir / "missing.exe", dir / "kavelo.exe", dir / "empty.exe", dir, fs::path{}})
        EXPECT_EQ(Shell(p.string(), 1), 0) << p;
    fs::remove_all(dir);
}
#else
namespace {
// Gives the exit status and also reaps the child. A failed wait or a death by signal gives -1, so
// neither passes for a clean exit.
int waitFor(long pid) {
    int status = 0;
    if (waitpid(static_cast<pid_t>(pid), &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(ShellTest, StartsExactlyTheNamedFileWithoutAShell) {
    const fs::path dir = scratchDir("shell");
    const fs::path exe = dir / "kavelo copy; touch x";
    {
        // The inner scope closes the file before it is started; the script would otherwise perhaps
        // be unwritten, and Linux refuses to execute a file still open for writing.
        std::ofstream out(exe);
        // Records its arguments; a shell would also have run "touch x".
        out << "#!/bin/sh\necho \"$#:$0\" > \"$(dirname \"$0\")/ran\"\n";
    }
    fs::permissions(exe, fs::perms::owner_all);
    const fs::path cwd = fs::current_path();
    // A stray "touch x" would write to the current directory, so that is made the scratch one for
    // the call. It is restored before the first ASSERT, which could otherwise leave later tests in
    // a deleted directory.
    fs::current_path(dir);
    const long pid = Shell(exe.string(), 1);
    fs::current_path(cwd);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitFor(pid), 0);
    std::ifstream ran(dir / "ran");
    std::string line;
    std::getline(ran, line);
    // The script writes its argument count and its own path, so "0:" shows that the name was not
    // split at the space.
    EXPECT_EQ(line, "0:" + exe.string());
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(cwd / "x"));
    fs::remove_all(dir);
}

// A signal we ignore or block stays ours: the new copy starts with every signal at its default.
TEST(ShellTest, StartsWithACleanSignalState) {
    const fs::path dir = scratchDir("signals");
    const fs::path exe = dir / "kavelo";
    // Not a shell, which would clear its signal mask itself.
    std::ofstream(exe) << "#!/usr/bin/python3\nimport os, sys\n"
                          "lines = [l for l in open('/proc/self/status') if l.startswith(('SigBlk:', 'SigIgn:'))]\n"
                          "open(os.path.join(os.path.dirname(sys.argv[0]), 'ran'), 'w').writelines(lines)\n";
    fs::permissions(exe, fs::perms::owner_all);
    // Ignored signals and the blocked mask both survive exec, so the child would inherit them
    // unless Shell resets them. One signal is used for each kind.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &ignore, &old);
    sigset_t usr2, mask;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &usr2, &mask);
    const long pid = Shell(exe.string(), 1);
    // Both settings go back before any ASSERT can return, so a failure here does not affect the
    // tests that follow.
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(SIGUSR1, &old, nullptr);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitFor(pid), 0);
    std::ifstream ran(dir / "ran");
    std::map<std::string, unsigned long long> sets;
    // Each line is a name with its colon and a hexadecimal mask, so the colon is part of the map
    // key.
    for (std::string name, hex; ran >> name >> hex;) sets[name] = std::stoull(hex, nullptr, 16);
    ASSERT_EQ(sets.size(), 2u);
    // Signal n is bit n - 1 of the mask: where SIGUSR2 is 12, that is bit 11, or 800 in
    // hexadecimal.
    EXPECT_EQ(sets["SigBlk:"] & (1ull << (SIGUSR2 - 1)), 0u) << "SIGUSR2 still blocked";
    EXPECT_EQ(sets["SigIgn:"] & (1ull << (SIGUSR1 - 1)), 0u) << "SIGUSR1 still ignored";
    fs::remove_all(dir);
}

TEST(ShellTest, RefusesWhatCannotRun) {
    const fs::path dir = scratchDir("noshell");
    const fs::path text = dir / "kavelo";
    std::ofstream(text) << "not a program\n";
    // Readable but not executable, so the permission refuses it; the next file may be executed and
    // fails on its contents instead.
    fs::permissions(text, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path garbage = dir / "garbage";
    // The literal is split because 'E' is a hexadecimal digit and would otherwise be read as part
    // of the \x7f escape.
    std::ofstream(garbage) << "\x7f"
                              "ELF garbage";
    fs::permissions(garbage, fs::perms::owner_all);
    for (const fs::path& p : {dir / "missing", text, garbage, dir, fs::path{}}) EXPECT_EQ(Shell(p.string(), 1), 0) << p;
    fs::remove_all(dir);
}
#endif

// The form goes out of scope without Unload, so its destructor has to take it out of Forms; the
// collection would otherwise keep a dangling entry.
TEST(FormsTest, AFormDestroyedWhileLoadedLeavesTheCollection) {
    {
        Form gone{"frmGone", "Gone", 1500, 1500};
        Load(gone);
        ASSERT_EQ(Forms().size(), 1u);
    }
    EXPECT_TRUE(Forms().empty());
}
