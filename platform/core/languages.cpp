/*
 * Turns the environment's language settings into the name of one available catalogue. The wanted
 * list, in order of preference, goes to ChooseLanguage, which expands each entry through
 * LanguageFallbacks and stops at the first match. No state is kept between calls, and the
 * environment is read only through the callback passed in.
 */
#include "core/languages.h"

#include <algorithm>

namespace platform {

std::vector<std::string> LanguagesFromEnvironment(const std::function<const char*(const char*)>& get) {
    auto value = [&](const char* name) -> std::string {
        const char* v = get(name);
        return v ? std::string(v) : std::string();
    };
    std::string locale;
    // A variable set to an empty string counts as unset, so the next one is tried.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = value(name);
        if (!locale.empty()) break;
    }
    // The C locale's texts are the program's own, whatever LANGUAGE says.
    if (locale.empty() || locale == "C" || locale == "POSIX") return {"C"};

    std::vector<std::string> out;
    const std::string list = value("LANGUAGE");
    // Empty items are skipped: "de::fr" gives "de", "fr", and an empty list runs one pass that
    // adds nothing.
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    // As with gettext, a LANGUAGE list replaces the locale rather than adding to it.
    if (out.empty()) out.push_back(locale);
    return out;
}


std::vector<std::string> LanguageFallbacks(std::string_view name) {
    std::string_view modifier;
    // The modifier comes off before the codeset is cut, or "sr_RS.UTF-8@latin" would lose "@latin"
    // with it.
    if (const std::size_t at = name.find('@'); at != std::string_view::npos) {
        modifier = name.substr(at);
        name = name.substr(0, at);
    }
    name = name.substr(0, name.find('.'));
    const std::string_view language = name.substr(0, name.find('_'));
    std::vector<std::string> out;
    auto push = [&](std::string_view base, std::string_view mod) {
        if (base.empty()) return;
        std::string s = std::string(base) + std::string(mod);
        // A bare "de" yields the same string four times; only the first is kept.
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
    };
    push(name, modifier);
    push(name, {});
    push(language, modifier);
    push(language, {});
    return out;
}

std::string ChooseLanguage(const std::vector<std::string>& wanted, const std::vector<std::string>& available) {
    for (const std::string& entry : wanted) {
        for (const std::string& name : LanguageFallbacks(entry)) {
            // "en_GB" is tried before "en", so its own catalogue can still win.
            if (name == "en" || name == "C" || name == "POSIX") return {};
            if (std::find(available.begin(), available.end(), name) != available.end()) return name;
        }
    }
    return {};
}

}  // namespace platform
