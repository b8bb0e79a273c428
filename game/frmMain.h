#pragma once
#include <cstdint>

#include "core/form.h"

namespace game {

// The game's one window: 24 cards, the hidden face and card-back holders, File and Help.
class frmMain : public platform::Form {
public:
    frmMain();

    platform::ImageArray& imgImage;   // the cards, 1..24
    platform::ImageArray& imgSource;  // face pictures and deal marks, 1..12, below the client area
    platform::Image& imgQuestion;     // the card back, below the client area

    platform::MenuItem& mnuFile;
    platform::MenuItem& mnuFileNewGame;
    platform::MenuItem& mnuFileLine;
    platform::MenuItem& mnuFileQuit;
    platform::MenuItem& mnuHelp;
    platform::MenuItem& mnuHelpAbout;

    // One game per run: all zero at creation, never reset.
    std::int32_t intTurned = 0;
    std::int32_t intPicked[3] = {0, 0, 0};  // 1 and 2 are used
    std::int32_t intPairs = 0;
    std::int32_t intTries = 0;

    void Form_Load();
    void imgImage_Click(std::int16_t Index);
    void mnuFileNewGame_Click();
    void mnuFileQuit_Click();
    void mnuHelpAbout_Click();

    static constexpr int kCards = 24;
    static constexpr int kFaces = 12;
    static constexpr int kShowMismatchMs = 600;

private:
    void resolvePair();
    void showFace(int card);
    platform::AccessibleText describeCard(const platform::Image& card) const;
};

// The About box's message.
std::string AboutText();

}  // namespace game
