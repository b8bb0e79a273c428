/*
 * Turns shortcut text into modifier bits plus one key and back again; one name table serves both
 * directions, so a modifier added there is both read and written.
 */
#include "core/shortcut.h"

#include <cctype>

namespace platform {

namespace {
struct ModifierName {
    const char* name;
    KeyModifier bit;
};
// Also the order Text writes them in.
constexpr ModifierName kModifiers[] = {
    {"Ctrl", kControlKey}, {"Alt", kAltKey}, {"Shift", kShiftKey}, {"Meta", kMetaKey}};

bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
}  // namespace

std::optional<Shortcut> Shortcut::Parse(std::string_view text) {
    Shortcut out;
    // Each pass strips one leading modifier, so "ctrl+shift+n" ends as "n". An empty word, as in
    // "+N", matches no name and fails the parse; a repeated modifier just sets its bit again.
    for (;;) {
        const size_t plus = text.find('+');
        if (plus == std::string_view::npos) break;
        const std::string_view word = text.substr(0, plus);
        const ModifierName* found = nullptr;
        for (const ModifierName& m : kModifiers)
            if (sameWord(word, m.name)) found = &m;
        if (!found) return std::nullopt;
        out.modifiers |= found->bit;
        text.remove_prefix(plus + 1);
    }
    // A lone "F" is taken here as the letter; a function key needs at least one digit after it.
    if (text.size() == 1 && std::isalnum(static_cast<unsigned char>(text[0]))) {
        out.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return out;
    }
    if (text.size() >= 2 && text.size() <= 3 && (text[0] == 'F' || text[0] == 'f')) {
        int n = 0;
        for (char c : text.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            n = n * 10 + (c - '0');
        }
        // The leading zero is tested apart from the range, since "F05" would otherwise pass as 5.
        if (text[1] == '0' || n < 1 || n > 24) return std::nullopt;
        out.function = n;
        return out;
    }
    return std::nullopt;
}

std::string Shortcut::Text() const {
    std::string s;
    for (const ModifierName& m : kModifiers)
        if (modifiers & m.bit) s += std::string(m.name) + "+";
    return function ? s + "F" + std::to_string(function) : s + letter;
}

}  // namespace platform
