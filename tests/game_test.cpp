#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "core/services.h"
#include "core/system.h"
#include "fake_desktop.h"
#include "frmMain.h"
#include "version.h"
#ifdef _WIN32
#include "windows_test.h"
#endif

using namespace platform;
using game::frmMain;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* kExe = "C:\\Games\\Kavelo\\kavelo.exe";
constexpr const char* kClick = "C:\\Games\\Kavelo\\Click.wav";
#else
constexpr const char* kExe = "/opt/kavelo/kavelo";
constexpr const char* kClick = "/opt/kavelo/Click.wav";
#endif

constexpr Color kHighlight = RGB(255, 255, 255), kShadow = RGB(128, 128, 128);

struct GameTest : fake::DesktopTest {
    void SetUp() override {
        DesktopTest::SetUp();
        desk.step = 5;
        desk.boxStyle = vbInformation;
        desk.highlight = kHighlight;
        desk.shadow = kShadow;
        App::SetExecutable(kExe);
        App::SetTitle(game::kTitle);  // as main() does
    }
    // Scripts the draws so that the deal puts face f on the cards listed for it.
    static void scriptFaces(std::vector<int> faces) {
        auto queue = std::make_shared<std::vector<int>>(std::move(faces));
        auto next = std::make_shared<size_t>(0);
        SetRndSource([queue, next] {
            const int f = (*queue)[(*next)++ % queue->size()];
            return (f - 0.5f) / 12.0f;
        });
    }
    // Cards 2k-1 and 2k carry face k.
    static void scriptPairsInOrder() {
        std::vector<int> faces;
        for (int f = 1; f <= 12; ++f) faces.insert(faces.end(), {f, f});
        scriptFaces(faces);
    }
};

std::uint32_t pixel(const Form& f, int x, int y) { return f.PersistentImage().at(x, y); }

// The frame's top-left pixel: highlight while raised, shadow once sunken.
bool sunken(const frmMain& f, int card) {
    const Image& img = f.imgImage(card);
    return pixel(f, img.PixelLeft() - 1, img.PixelTop() - 1) == ToArgb(kShadow) &&
           pixel(f, img.PixelLeft() + 32, img.PixelTop() + 32) == ToArgb(kHighlight);
}

bool faceUp(const frmMain& f, int card) { return !(f.imgImage(card).Picture() == f.imgQuestion.Picture()); }

}  // namespace

TEST_F(GameTest, WindowAsCreated) {
    frmMain f;
    EXPECT_EQ(f.Caption(), "Kavelo 2.0");
    EXPECT_DOUBLE_EQ(f.ScaleWidth(), 3975);
    EXPECT_DOUBLE_EQ(f.ScaleHeight(), 2775);
    EXPECT_EQ(f.PixelWidth(), 265);
    EXPECT_EQ(f.PixelHeight(), 185);
    EXPECT_FALSE(f.Icon().empty());

    struct Pos {
        int card;
        double left, top;
    };
    for (const Pos& p : {Pos{1, 240, 240}, Pos{6, 3240, 240}, Pos{7, 240, 840}, Pos{24, 3240, 2040}}) {
        EXPECT_DOUBLE_EQ(f.imgImage(p.card).Left(), p.left) << p.card;
        EXPECT_DOUBLE_EQ(f.imgImage(p.card).Top(), p.top) << p.card;
    }
    EXPECT_EQ(f.imgImage.LBound(), 1);
    EXPECT_EQ(f.imgImage.UBound(), 24);
    std::set<std::pair<int, int>> covered;
    for (int i = 1; i <= 24; ++i) {
        const Image& c = f.imgImage(i);
        EXPECT_DOUBLE_EQ(c.Width(), 480);
        EXPECT_DOUBLE_EQ(c.Height(), 480);
        EXPECT_TRUE(c.Picture() == f.imgQuestion.Picture()) << i;  // one and the same card back
        EXPECT_EQ(c.Enabled(), vbTrue);
        EXPECT_EQ(c.Visible(), vbTrue);
        EXPECT_TRUE(c.Tag().empty());
        for (int y = c.PixelTop(); y < c.PixelTop() + 32; ++y)
            for (int x = c.PixelLeft(); x < c.PixelLeft() + 32; ++x)
                EXPECT_TRUE(covered.insert({x, y}).second) << "cards overlap at " << x << "," << y;
        // The frames need a free pixel ring around every card inside the client area.
        EXPECT_GE(c.PixelLeft() - 2, 1);
        EXPECT_LE(c.PixelTop() + 32 + 1, 185 - 3);
    }
    for (int face = 1; face <= 12; ++face) {
        const Image& h = f.imgSource(face);
        EXPECT_DOUBLE_EQ(h.Left(), 240 + 600 * ((face - 1) % 6));
        EXPECT_DOUBLE_EQ(h.Top(), face <= 6 ? 2880 : 3480);
        EXPECT_EQ(h.Visible(), vbFalse);
        EXPECT_TRUE(h.Tag().empty());
        EXPECT_FALSE(h.Picture().empty());
        EXPECT_FALSE(h.Picture() == f.imgQuestion.Picture());
    }
    EXPECT_DOUBLE_EQ(f.imgQuestion.Left(), 240);
    EXPECT_DOUBLE_EQ(f.imgQuestion.Top(), 4080);
    EXPECT_EQ(f.imgQuestion.Visible(), vbTrue);
    EXPECT_GE(f.imgQuestion.Top(), f.ScaleHeight());

    // Menus: order, captions, separator and shortcuts.
    std::vector<std::string> seen;
    for (const auto& top : f.Menus()) {
        seen.push_back(top->Name() + "=" + top->Caption());
        for (const auto& item : top->Items())
            seen.push_back(item->Name() + "=" + item->Caption() + "|" + item->Shortcut());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"mnuFile=&File", "mnuFileNewGame=&New game!|Ctrl+N", "mnuFileLine=-|",
                                              "mnuFileQuit=&Quit!|", "mnuHelp=&Help", "mnuHelpAbout=&About...|F1"}));
    EXPECT_TRUE(f.mnuFileLine.IsSeparator());
}

TEST_F(GameTest, DealGivesEveryFaceToExactlyTwoCards) {
    const std::regex number("[1-9][0-9]?");
    for (int run = 0; run < 200; ++run) {
        frmMain f;
        Load(f);
        std::map<int, int> count;
        for (int i = 1; i <= 24; ++i) {
            const std::string& tag = f.imgImage(i).Tag();
            ASSERT_TRUE(std::regex_match(tag, number)) << "'" << tag << "'";
            ++count[std::stoi(tag)];
        }
        ASSERT_EQ(count.size(), 12u);
        for (const auto& [face, n] : count) {
            ASSERT_GE(face, 1);
            ASSERT_LE(face, 12);
            ASSERT_EQ(n, 2) << "face " << face;
        }
        for (int face = 1; face <= 12; ++face) ASSERT_EQ(f.imgSource(face).Tag(), "-");
        for (int i = 1; i <= 24; ++i) ASSERT_FALSE(faceUp(f, i));  // the deal turns nothing
        Unload(f);
    }
}

TEST_F(GameTest, DealRedrawsFullFacesAndTheLastCardTakesTheSingleOne) {
    // Face 1 is drawn again and again once it is full: each such draw is redrawn.
    // After 23 cards face 12 has one card; the 24th card must get it.
    std::vector<int> draws = {1, 1, 1, 1, 2, 2,  3,  3,  4,  4, 5,  5, 6,  6, 7,
                              7, 8, 8, 9, 9, 10, 10, 11, 11, 1, 12, 1, 11, 3, 12};
    scriptFaces(draws);
    frmMain f;
    bool framedBeforeFirstDraw = false, captionLate = true;
    desk.duringPump = [&] {
        if (desk.pumps == 1)
            framedBeforeFirstDraw = pixel(f, 0, 0) == ToArgb(0) && pixel(f, 15, 15) == ToArgb(kHighlight) &&
                                    pixel(f, 48, 48) == ToArgb(kShadow);
        captionLate = captionLate && f.mnuFileQuit.Caption() == "&Quit!";
    };
    Load(f);
    std::vector<std::string> tags;
    for (int i = 1; i <= 24; ++i) tags.push_back(f.imgImage(i).Tag());
    EXPECT_EQ(tags, (std::vector<std::string>{"1", "1", "2", "2", "3", "3", "4",  "4",  "5",  "5",  "6",  "6",
                                              "7", "7", "8", "8", "9", "9", "10", "10", "11", "11", "12", "12"}));
    // One pump before every draw: 24 cards, 6 redraws.
    EXPECT_EQ(desk.pumps, 30);
    EXPECT_TRUE(framedBeforeFirstDraw);
    EXPECT_TRUE(captionLate);
    EXPECT_EQ(f.mnuFileQuit.Caption(), "&Quit\tAlt+F4");
    EXPECT_EQ(f.mnuFileQuit.Caption().size(), 12u);
    EXPECT_TRUE(f.mnuFileQuit.Shortcut().empty());
}

TEST_F(GameTest, FirstCardThenAMatch) {
    scriptPairsInOrder();
    frmMain f;
    Load(f);
    const int pumps = desk.pumps;

    f.ClickWidget(f.imgImage(3));
    EXPECT_TRUE(f.imgImage(3).Picture() == f.imgSource(2).Picture());
    EXPECT_EQ(f.imgImage(3).Enabled(), vbFalse);
    EXPECT_EQ(f.intTurned, 1);
    EXPECT_EQ(f.intTries, 0);
    EXPECT_EQ(desk.sounds, (std::vector<std::string>{kClick}));

    f.ClickWidget(f.imgImage(3));  // a face-up card takes no click
    EXPECT_EQ(desk.sounds.size(), 1u);

    f.ClickWidget(f.imgImage(4));
    EXPECT_TRUE(faceUp(f, 4));
    EXPECT_EQ(desk.sounds.size(), 2u);
    EXPECT_EQ(f.intTries, 1);
    EXPECT_EQ(f.intPairs, 1);
    EXPECT_EQ(f.intTurned, 0);
    EXPECT_EQ(f.intPicked[1], 3);
    EXPECT_EQ(f.intPicked[2], 4);
    EXPECT_TRUE(sunken(f, 3));
    EXPECT_TRUE(sunken(f, 4));
    EXPECT_FALSE(sunken(f, 5));
    EXPECT_EQ(f.imgImage(4).Enabled(), vbFalse);
    EXPECT_EQ(desk.pumps, pumps);  // a match pauses nothing
}

TEST_F(GameTest, MismatchShowsThePairThenTurnsItBackIgnoringClicks) {
    scriptPairsInOrder();
    frmMain f;
    Load(f);
    f.ClickWidget(f.imgImage(1));
    f.ClickWidget(f.imgImage(2));  // a pair, out of play
    f.ClickWidget(f.imgImage(5));

    // Inside every pump of the mismatch, try to turn another card.
    std::uint32_t start = desk.ticks;
    int attempts = 0;
    std::string seen;  // 'U' pair face up, 'D' both face down, per pump
    std::uint32_t firstDown = 0;
    desk.duringPump = [&] {
        ++attempts;
        const char state = faceUp(f, 5) && faceUp(f, 7) ? 'U' : !faceUp(f, 5) && !faceUp(f, 7) ? 'D' : '?';
        if (state == 'D' && seen.find('D') == std::string::npos) firstDown = desk.ticks;
        seen += state;
        for (int card : {9, 7, 12, 24}) f.ClickWidget(f.imgImage(card));
        f.imgImage_Click(10);  // even a click the toolkit let through is refused
    };
    const auto soundsBefore = desk.sounds.size();
    f.ClickWidget(f.imgImage(7));
    desk.duringPump = nullptr;

    EXPECT_GT(attempts, 48);  // both loops pump once per card, and the wait pumps too
    EXPECT_TRUE(std::regex_match(seen, std::regex("U{24,}D{24}"))) << seen;
    EXPECT_GE(firstDown - start, 600u);
    EXPECT_EQ(desk.sounds.size(), soundsBefore + 1);  // only card 7's
    EXPECT_EQ(f.intTries, 2);
    EXPECT_EQ(f.intPairs, 1);
    EXPECT_EQ(f.intTurned, 0);
    for (int i = 1; i <= 24; ++i) {
        const bool matched = i <= 2;
        EXPECT_EQ(faceUp(f, i), matched) << i;
        EXPECT_EQ(f.imgImage(i).Enabled(), matched ? vbFalse : vbTrue) << i;
    }
    // The turned-back pair plays on as usual.
    f.ClickWidget(f.imgImage(5));
    f.ClickWidget(f.imgImage(6));
    EXPECT_EQ(f.intPairs, 2);
}

TEST_F(GameTest, GamesToTheResultBox) {
    struct Case {
        const char* what;
        std::vector<int> order;
        int tries;
    };
    std::vector<int> perfect, clumsy;
    for (int i = 1; i <= 24; ++i) perfect.push_back(i);
    // First try every card against its right neighbour's pair mate's wrong partner.
    for (int k = 0; k < 6; ++k) clumsy.insert(clumsy.end(), {4 * k + 1, 4 * k + 3});
    for (int i = 1; i <= 24; ++i) clumsy.push_back(i);
    const Case cases[] = {{"perfect", perfect, 12}, {"with six misses", clumsy, 18}};
    for (const Case& c : cases) {
        scriptPairsInOrder();
        desk.boxes.clear();
        frmMain f;
        Load(f);
        bool framedBeforeBox = false;
        desk.duringBox = [&] { framedBeforeBox = sunken(f, 24) && f.imgImage(24).Enabled() == vbFalse; };
        for (int card : c.order) f.ClickWidget(f.imgImage(card));
        desk.duringBox = nullptr;
        ASSERT_EQ(desk.boxes.size(), 1u) << c.what;
        EXPECT_EQ(desk.boxes[0].prompt, "You made it with " + std::to_string(c.tries) + " tries!") << c.what;
        EXPECT_EQ(desk.boxes[0].title, "Result");
        EXPECT_TRUE(framedBeforeBox) << c.what;
        EXPECT_EQ(f.intTries, c.tries);
        EXPECT_EQ(f.intPairs, 12);
        // Game over: everything face up, sunken, and deaf to clicks.
        const auto sounds = desk.sounds.size();
        for (int i = 1; i <= 24; ++i) {
            EXPECT_TRUE(faceUp(f, i) && sunken(f, i)) << i;
            f.ClickWidget(f.imgImage(i));
        }
        EXPECT_EQ(desk.sounds.size(), sounds);
        EXPECT_EQ(desk.boxes.size(), 1u);
        Unload(f);
    }
}

TEST_F(GameTest, AboutTextAndAboutDuringAMismatchHoldsThePair) {
    const std::string text = game::AboutText();
    EXPECT_EQ(text, "Kavelo 2.0 is made by TORVEL.\r\n\r\n/ The Kavelo project - [kavelo@example.org].");
    scriptPairsInOrder();
    frmMain f;
    Load(f);
    f.ClickWidget(f.imgImage(1));
    bool heldFaceUp = false;
    desk.duringPump = [&] {
        if (desk.boxes.empty()) f.mnuHelpAbout.Click();
    };
    desk.duringBox = [&] { heldFaceUp = faceUp(f, 1) && faceUp(f, 3); };
    f.ClickWidget(f.imgImage(3));
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0], (fake::Box{text, vbInformation, "About..."}));
    EXPECT_TRUE(heldFaceUp);
    EXPECT_FALSE(faceUp(f, 1));
    EXPECT_EQ(f.imgImage(1).Enabled(), vbTrue);
    EXPECT_TRUE(f.Loaded());
}

// Quit, the close command and New game inside each pump of a mismatch: the
// program ends once the turn has wound down, whatever step it was in.
TEST_F(GameTest, EndingDuringAMismatchWindsDownQuietly) {
    for (int when = 1; when <= 60; when += 7) {
        for (int how = 0; how < 2; ++how) {
            scriptPairsInOrder();
            desk.quits = 0;
            frmMain f;
            Load(f);
            f.ClickWidget(f.imgImage(1));
            int pumps = 0;
            desk.duringPump = [&] {
                if (++pumps != when) return;
                if (how == 0)
                    f.mnuFileQuit.Click();
                else
                    Unload(f);  // the window's close button
            };
            f.ClickWidget(f.imgImage(3));
            desk.duringPump = nullptr;
            EXPECT_FALSE(f.Loaded()) << when;
            EXPECT_TRUE(Forms().empty());
            EXPECT_EQ(desk.quits, 1) << when << " " << how;
        }
    }
}

namespace {
fs::path makeScratch() {
    fs::path dir = fs::temp_directory_path() / ("kavelo-game-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "a b");
    return dir;
}
}  // namespace

#ifdef _WIN32
TEST_F(GameTest, NewGameStartsExactlyOurOwnFileThenCloses) {
    const fs::path dir = makeScratch();
    const fs::path exe = dir / "a b" / "kavelo copy.exe";
    fs::copy_file(KAVELO_SPAWN_PROBE, exe);
    App::SetExecutable(exe.string());
    frmMain f;
    Load(f);
    f.mnuFileNewGame.Click();
    EXPECT_FALSE(f.Loaded());
    EXPECT_EQ(desk.quits, 1);
    // Started by its quoted path alone: no arguments, no command interpreter.
    EXPECT_EQ(wintest::ReadProbe(dir / "a b"), "args=0 command=\"" + exe.string() + "\"");
    for (int i = 0; i < 100 && fs::exists(exe) && !fs::remove(exe); ++i) Sleep(50);  // once it has exited
    fs::remove_all(dir);
}
#else
TEST_F(GameTest, NewGameStartsExactlyOurOwnFileThenCloses) {
    const fs::path dir = makeScratch();
    const fs::path exe = dir / "a b" / "kavelo copy; touch x";
    std::ofstream(exe) << "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/started\"\n";
    fs::permissions(exe, fs::perms::owner_all);
    App::SetExecutable(exe.string());
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    frmMain f;
    Load(f);
    f.mnuFileNewGame.Click();
    EXPECT_FALSE(f.Loaded());
    EXPECT_EQ(desk.quits, 1);
    for (int i = 0; i < 200 && !fs::exists(dir / "a b" / "started"); ++i) usleep(10000);
    std::string args;
    std::ifstream(dir / "a b" / "started") >> args;
    EXPECT_EQ(args, "0");  // started, with no arguments
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "a b" / "x"));
    fs::current_path(cwd);
    fs::remove_all(dir);
}
#endif

TEST_F(GameTest, NewGameThatCannotStartKeepsTheGame) {
    const fs::path dir = makeScratch();
#ifdef _WIN32
    const fs::path gone = dir / "gone.exe", broken = dir / "kavelo.exe";
#else
    const fs::path gone = dir / "gone", broken = dir / "kavelo";
#endif
    std::ofstream(broken) << "replaced by something that is not a program\n";
    for (const fs::path& exe : {gone, broken}) {
        App::SetExecutable(exe.string());
        scriptPairsInOrder();
        frmMain f;
        Load(f);
        f.ClickWidget(f.imgImage(1));
        f.mnuFileNewGame.Click();
        EXPECT_TRUE(f.Loaded()) << exe;
        EXPECT_EQ(desk.quits, 0);
        f.ClickWidget(f.imgImage(2));  // and the game goes on
        EXPECT_EQ(f.intPairs, 1);
        Unload(f);
        desk.quits = 0;
    }
    fs::remove_all(dir);
}

namespace {
const char* const kFaceNames[] = {"blowtorch", "wall clock", "smiling face", "bell",       "snowflake",     "sun",
                                  "umbrella",  "computer",   "books",        "pen holder", "space shuttle", "toilet"};

// A screen reader's view: every change it is told, and a check that no card ever
// names a face it does not show.
struct Listener : FormObserver {
    frmMain& f;
    std::vector<std::string> heard;  // "7: umbrella, face up", "7 unavailable", ...
    int leaks = 0;
    explicit Listener(frmMain& form) : f(form) { f.SetObserver(this); }
    ~Listener() override { f.SetObserver(nullptr); }
    void Invalidate() override {}
    void MenuChanged(MenuItem&) override {}
    void Hide() override {}
    void AccessibleChanged(Image& card, unsigned changes) override {
        const AccessibleText t = f.Accessible(card);
        const std::string n = std::to_string(card.Index());
        if (changes & kDescriptionChanged) heard.push_back(n + ": " + t.description);
        if (changes & kAvailableChanged) heard.push_back(n + (t.available ? " available" : " unavailable"));
        checkNoLeak();
    }
    void checkNoLeak() {
        for (int i = 1; i <= 24; ++i) {
            if (faceUp(f, i)) continue;
            const AccessibleText t = f.Accessible(f.imgImage(i));
            for (const char* face : kFaceNames)
                if (t.name.find(face) != std::string::npos || t.description.find(face) != std::string::npos) ++leaks;
            EXPECT_EQ(t.description, "face down") << i;
        }
    }
    std::vector<std::string> take() { return std::exchange(heard, {}); }
};
}  // namespace

TEST_F(GameTest, ScreenReaderHearsEveryTurnAndNeverAHiddenFace) {
    scriptPairsInOrder();
    frmMain f;
    Load(f);
    Listener ear(f);
    desk.duringPump = [&] { ear.checkNoLeak(); };

    struct Name {
        int card;
        const char* name;
    };
    for (const Name& n : {Name{1, "Card 1, row 1, column 1"}, Name{7, "Card 7, row 2, column 1"},
                          Name{12, "Card 12, row 2, column 6"}, Name{24, "Card 24, row 4, column 6"}})
        EXPECT_EQ(f.Accessible(f.imgImage(n.card)).name, n.name);
    for (int i = 1; i <= 24; ++i) EXPECT_TRUE(f.Accessible(f.imgImage(i)).available) << i;

    // A first card, then its mate: cards 3 and 4 carry face 2. What lasts only between
    // two statements of a handler (the other cards refused while the pair resolves) is
    // never told.
    f.PressWidget(f.imgImage(3));
    EXPECT_EQ(ear.take(), (std::vector<std::string>{"3: wall clock, face up", "3 unavailable"}));
    f.PressWidget(f.imgImage(4));
    EXPECT_EQ(ear.take(),
              (std::vector<std::string>{"3: wall clock, matched", "4: wall clock, matched", "4 unavailable"}));

    // A mismatch, cards 5 (face 3) and 7 (face 4): while the pair shows no card is
    // available; then both are face down and every face-down card is available again.
    f.PressWidget(f.imgImage(5));
    ear.take();
    std::set<int> availableDuringWait;
    desk.duringPump = [&] {
        ear.checkNoLeak();
        for (int i = 1; i <= 24; ++i)
            if (f.Accessible(f.imgImage(i)).available) availableDuringWait.insert(i);
    };
    f.PressWidget(f.imgImage(7));
    EXPECT_TRUE(availableDuringWait.empty());
    std::vector<std::string> want;
    for (int i = 1; i <= 24; ++i) {
        if (i == 7) want.push_back("7: bell, face up");
        if (i != 3 && i != 4 && i != 5) want.push_back(std::to_string(i) + " unavailable");
    }
    want.insert(want.end(), {"5: face down", "7: face down"});
    for (int i = 1; i <= 24; ++i)
        if (i != 3 && i != 4) want.push_back(std::to_string(i) + " available");
    EXPECT_EQ(ear.take(), want);

    // While a box is open the board takes no press, and says so.
    desk.duringPump = nullptr;
    std::vector<std::string> duringBox;
    desk.duringBox = [&] {
        duringBox = ear.take();
        f.PressWidget(f.imgImage(9));
    };
    f.mnuHelpAbout.Click();
    EXPECT_EQ(duringBox.size(), 22u);  // every face-down card
    EXPECT_EQ(duringBox.front(), "1 unavailable");
    EXPECT_EQ(ear.take().size(), 22u);
    EXPECT_FALSE(faceUp(f, 9));
    EXPECT_TRUE(f.Accessible(f.imgImage(9)).available);
    EXPECT_EQ(ear.leaks, 0);
}

TEST_F(GameTest, AWholeGameFromTheKeyboard) {
    scriptPairsInOrder();
    frmMain f;
    Load(f);
    int focus = 1;  // where the focus starts
    auto goTo = [&](int card) {
        for (; (focus - 1) % 6 < (card - 1) % 6; ++focus) f.KeyPress(BoardKey::Right);
        for (; (focus - 1) % 6 > (card - 1) % 6; --focus) f.KeyPress(BoardKey::Left);
        for (; focus < card; focus += 6) f.KeyPress(BoardKey::Down);
        for (; focus > card; focus -= 6) f.KeyPress(BoardKey::Up);
        ASSERT_EQ(f.Focused(), &f.imgImage(card));
    };
    // Keys inside the pumps of a mismatch: moves and presses all refused.
    desk.duringPump = [&] {
        for (BoardKey k : {BoardKey::End, BoardKey::Press, BoardKey::Home, BoardKey::Press}) f.KeyPress(k);
    };
    // One miss (cards 1 and 3), then every pair in order; each first card pressed twice.
    for (int card : {1, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}) {
        goTo(card);
        f.KeyPress(BoardKey::Press);
        if (f.intTurned == 1) f.KeyPress(BoardKey::Press);  // a face-up card takes no press
        ASSERT_EQ(f.Focused(), &f.imgImage(card));
    }
    EXPECT_EQ(desk.sounds.size(), 26u);
    EXPECT_EQ(f.intTries, 13);
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].prompt, "You made it with 13 tries!");
    for (int i = 1; i <= 24; ++i) EXPECT_TRUE(faceUp(f, i) && sunken(f, i)) << i;
    f.KeyPress(BoardKey::Press);  // after the game, nothing
    EXPECT_EQ(desk.sounds.size(), 26u);
}
