#include "languages.h"

#include <cstdlib>

#include "os.h"

namespace platform::os {

std::vector<std::string> LanguagesFromEnvironment(const std::function<const char*(const char*)>& get) {
    auto value = [&](const char* name) -> std::string {
        const char* v = get(name);
        return v ? std::string(v) : std::string();
    };
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = value(name);
        if (!locale.empty()) break;
    }
    // The C locale's texts are the program's own, whatever LANGUAGE says.
    if (locale.empty() || locale == "C" || locale == "POSIX") return {"C"};

    std::vector<std::string> out;
    const std::string list = value("LANGUAGE");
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

std::vector<std::string> PreferredLanguages() {
    return LanguagesFromEnvironment([](const char* name) { return std::getenv(name); });
}

}  // namespace platform::os
