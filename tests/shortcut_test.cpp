// Menu shortcuts as the menus write them.
#include <gtest/gtest.h>

#include <optional>

#include "core/shortcut.h"

using namespace platform;

TEST(Shortcut, ParsesWhatTheMenusWriteAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<Shortcut> parsed;
        const char* canonical;
    };
    // A Shortcut holds its modifiers, then a character or a function key number, the unused one
    // being 0. Modifiers may come in another order or in lower case, but Text writes Ctrl, Alt,
    // Shift, so Shift+Ctrl+Alt+7 comes back as Ctrl+Alt+Shift+7. Function keys run from 1 to 24
    // with no leading zero.
    const Case cases[] = {
        {"Ctrl+N", Shortcut{kControlKey, 'N', 0}, "Ctrl+N"},
        {"F1", Shortcut{0, 0, 1}, "F1"},
        {"F24", Shortcut{0, 0, 24}, "F24"},
        {"ctrl+n", Shortcut{kControlKey, 'N', 0}, "Ctrl+N"},
        {"Shift+Ctrl+Alt+7", Shortcut{kControlKey | kShiftKey | kAltKey, '7', 0}, "Ctrl+Alt+Shift+7"},
        {"Meta+F10", Shortcut{kMetaKey, 0, 10}, "Meta+F10"},
        {"Alt+f4", Shortcut{kAltKey, 0, 4}, "Alt+F4"},
        {"", std::nullopt, ""},
        {"Ctrl+", std::nullopt, ""},
        {"+N", std::nullopt, ""},
        {"Ctrl+Ctl+N", std::nullopt, ""},
        {"Hyper+N", std::nullopt, ""},
        {"Ctrl+NN", std::nullopt, ""},
        {"F0", std::nullopt, ""},
        {"F25", std::nullopt, ""},
        {"F01", std::nullopt, ""},
        {"F1x", std::nullopt, ""},
        {"Ctrl+Space", std::nullopt, ""},
        {"Ctrl+-", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto parsed = Shortcut::Parse(c.text);
        // Compares optionals, so a refused text must give nullopt and not an empty Shortcut.
        EXPECT_EQ(parsed, c.parsed) << c.text;
        // canonical is read only in here, so refused rows can leave it empty.
        if (parsed) {
            EXPECT_EQ(parsed->Text(), c.canonical) << c.text;
            EXPECT_EQ(Shortcut::Parse(parsed->Text()), parsed) << c.text;  // the text reads back
        }
    }
}
