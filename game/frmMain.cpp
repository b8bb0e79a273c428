#include "frmMain.h"

#include <charconv>
#include <filesystem>

#include "core/catalogue.h"
#include "core/services.h"
#include "kavelo_assets.h"
#include "toolz.h"
#include "version.h"

namespace game {

using namespace platform;
using namespace toolz;

namespace {

constexpr int kCardTwips = 480;
constexpr int kPitchTwips = 600;
constexpr int kMarginTwips = 240;

Picture loadPicture(const char* name) {
    if (auto pic = DecodeIcon(assets::Icon(name))) return *pic;
    return {};
}

// The face number a card's Tag holds, or 0 when it holds none.
int faceOf(const std::string& tag) {
    int n = 0;
    const auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), n);
    return (ec == std::errc{} && end == tag.data() + tag.size()) ? n : 0;
}

// What a screen reader calls each face, faces 1..12.
// TRANSLATORS: the pictures on the cards, as a screen reader speaks them.
const char* const kFaceNames[] = {N_("blowtorch"), N_("wall clock"), N_("smiling face"),  N_("bell"),
                                  N_("snowflake"), N_("sun"),        N_("umbrella"),      N_("computer"),
                                  N_("books"),     N_("pen holder"), N_("space shuttle"), N_("toilet")};

}  // namespace

frmMain::frmMain()
    : Form("frmMain", kTitle, 3975, 2775),
      imgImage(AddImageArray("imgImage")),
      imgSource(AddImageArray("imgSource")),
      imgQuestion(AddImage(nullptr, 0, kMarginTwips, 4080, kCardTwips, kCardTwips)),
      // TRANSLATORS: "&" marks the access key; keep those of one menu apart.
      mnuFile(AddMenu("mnuFile", Tr("&File"))),
      mnuFileNewGame(mnuFile.Add("mnuFileNewGame", Tr("&New game!"), "Ctrl+N")),
      mnuFileLine(mnuFile.Add("mnuFileLine", "-")),
      mnuFileQuit(mnuFile.Add("mnuFileQuit", Tr("&Quit!"))),
      mnuHelp(AddMenu("mnuHelp", Tr("&Help"))),
      mnuHelpAbout(mnuHelp.Add("mnuHelpAbout", Tr("&About..."), "F1")) {
    SetIcon(loadPicture("bulb"));
    const Picture back = loadPicture("question");
    imgQuestion.SetPicture(back);

    for (int i = 1; i <= kCards; ++i) {
        const int c = (i - 1) % 6, r = (i - 1) / 6;
        AddImage(&imgImage, i, kMarginTwips + kPitchTwips * c, kMarginTwips + kPitchTwips * r, kCardTwips, kCardTwips)
            .SetPicture(back);
    }
    for (int f = 1; f <= kFaces; ++f) {
        const int c = (f - 1) % 6, r = (f - 1) / 6;
        char name[8];
        std::snprintf(name, sizeof name, "face%02d", f);
        Image& holder =
            AddImage(&imgSource, f, kMarginTwips + kPitchTwips * c, 2880 + kPitchTwips * r, kCardTwips, kCardTwips);
        holder.SetPicture(loadPicture(name));
        holder.SetVisible(vbFalse);
    }

    SetKeyboardGrid(imgImage, 6);
    SetDescriber([this](const Image& card) { return describeCard(card); });

    onLoad = [this] { Form_Load(); };
    imgImage.onClick = [this](std::int16_t index) { imgImage_Click(index); };
    mnuFileNewGame.onClick = [this] { mnuFileNewGame_Click(); };
    mnuFileQuit.onClick = [this] { mnuFileQuit_Click(); };
    mnuHelpAbout.onClick = [this] { mnuHelpAbout_Click(); };
}

void frmMain::Form_Load() {
    DrawFormBevel(*this, vbTrue, vbTrue);
    for (int i = 1; i <= kCards; ++i) DrawControlBevel(*this, imgImage(i), vbTrue, vbFalse);

    for (int i = 1; i <= kCards; ++i) {
        DoEvents();
        int f = RandomInt(1, kFaces);
        // Redraw over all twelve faces until one is not yet dealt twice.
        while (imgSource(f).Tag() == "-") {
            DoEvents();
            f = RandomInt(1, kFaces);
        }
        imgImage(i).SetTag(std::to_string(f));
        imgSource(f).SetTag(imgSource(f).Tag().empty() ? "|" : "-");
    }

    // The key hint after the tab is a key's name, the same in every language.
    mnuFileQuit.SetCaption(Tr("&Quit") + "\tAlt+F4");
}

void frmMain::showFace(int card) {
    const int n = faceOf(imgImage(card).Tag());
    if (n >= 1 && n <= kFaces) imgImage(card).SetPicture(imgSource(n).Picture());
}

// Told from what the card shows, never from its Tag: a face-down card names no face.
AccessibleText frmMain::describeCard(const Image& card) const {
    const int i = card.Index();
    AccessibleText t;
    // TRANSLATORS: a card's name for a screen reader: its number 1..24, its row 1..4 and column 1..6.
    t.name = Arg(Tr("Card %1, row %2, column %3"),
                 {std::to_string(i), std::to_string((i - 1) / 6 + 1), std::to_string((i - 1) % 6 + 1)});
    t.description = Tr("face down");
    for (int f = 1; f <= kFaces; ++f) {
        if (!(card.Picture() == imgSource(f).Picture())) continue;
        // Two cards showing one face are a pair found.
        bool matched = false;
        for (int j = 1; j <= kCards; ++j) matched = matched || (j != i && imgImage(j).Picture() == card.Picture());
        // TRANSLATORS: %1 is the name of the picture the card shows.
        t.description = Arg(matched ? Tr("%1, matched") : Tr("%1, face up"), {Tr(kFaceNames[f - 1])});
    }
    // A pair being resolved takes no card.
    t.available = intTurned < 2;
    return t;
}

void frmMain::imgImage_Click(std::int16_t Index) {
    // A pair being resolved takes no further card.
    if (intTurned >= 2 || Index < 1 || Index > kCards || !Loaded()) return;

    ++intTurned;
    showFace(Index);
    intPicked[intTurned] = Index;
    PlayWave(AppPath() + "Click.wav");

    if (intTurned != 2) {
        imgImage(Index).SetEnabled(vbFalse);
        return;
    }
    resolvePair();
}

void frmMain::resolvePair() {
    ++intTries;
    Image& first = imgImage(intPicked[1]);
    Image& second = imgImage(intPicked[2]);

    if (first.Tag() == second.Tag()) {
        DrawControlBevel(*this, first, vbFalse, vbFalse);
        DrawControlBevel(*this, second, vbFalse, vbFalse);
        first.SetEnabled(vbFalse);
        second.SetEnabled(vbFalse);
        ++intPairs;
        if (intPairs == kFaces) {
            // TRANSLATORS: %1 is the number of tries, never fewer than 12.
            const std::string prompt =
                TrN("You made it with %1 try!", "You made it with %1 tries!", static_cast<unsigned long>(intTries));
            ShowInfo(Arg(prompt, {std::to_string(intTries)}), Tr("Result"));
        }
        intTurned = 0;
        return;
    }

    // Handlers may run inside the pumps below; Quit, New game or the close
    // button can unload the window there, and then the turn just winds down.
    Boolean blnWasEnabled[kCards + 1] = {};
    for (int i = 1; i <= kCards; ++i) {
        DoEvents();
        if (!Loaded()) return;
        blnWasEnabled[i] = imgImage(i).Enabled();
        if (blnWasEnabled[i]) imgImage(i).SetEnabled(vbFalse);
    }
    Pause(kShowMismatchMs);
    if (!Loaded()) return;
    first.SetPicture(imgQuestion.Picture());
    second.SetPicture(imgQuestion.Picture());
    for (int i = 1; i <= kCards; ++i) {
        DoEvents();
        if (!Loaded()) return;
        imgImage(i).SetEnabled(blnWasEnabled[i]);
    }
    first.SetEnabled(vbTrue);
    second.SetEnabled(vbTrue);
    intTurned = 0;
}

void frmMain::mnuFileNewGame_Click() {
    const std::string file = std::filesystem::path(App::ExeFile()).filename().string();
    const std::string path = AddBackslash(App::Path()) + file;
    // Without a new copy running, closing this one would leave the player with no game.
    if (Shell(path, 1) == 0) return;
    UnloadAllForms();
}

void frmMain::mnuFileQuit_Click() { UnloadAllForms(); }

std::string AboutText() {
    // TRANSLATORS: %1 is the game's name, "Kavelo 2.0".
    return Arg(Tr("%1 is made by TORVEL."), {App::Title()}) + "\r\n" + "\r\n" + "/ " + Tr("The Kavelo project") +
           " - [" + "kavelo@example.org" + "].";
}

void frmMain::mnuHelpAbout_Click() { ShowInfo(AboutText(), Tr("About...")); }

}  // namespace game
