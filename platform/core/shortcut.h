#pragma once
// A menu item's shortcut ("Ctrl+N", "F1"), read once; each host renders it in its own form.
#include <optional>
#include <string>
#include <string_view>

#include "core/input.h"

namespace platform {

struct Shortcut {
    unsigned modifiers = 0;  // KeyModifier bits
    char letter = 0;         // 'A' to 'Z' or '0' to '9', or 0 for a function key
    int function = 0;        // 1 to 24 for F1 to F24, or 0 for a letter

    // Modifiers (Ctrl, Alt, Shift, Meta, any case) joined by '+' to one letter, digit or
    // function key. Nothing for anything else, so no host binds a key nobody meant.
    static std::optional<Shortcut> Parse(std::string_view text);
    // The portable text, modifiers in a fixed order: "Ctrl+Shift+N".
    std::string Text() const;
    bool operator==(const Shortcut&) const = default;
};

}  // namespace platform
