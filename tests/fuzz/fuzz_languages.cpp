// The languages the environment asks for and the catalogue chosen for them. The input is the
// values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG, then the languages served, each ended by a
// NUL; a variable the input does not reach is unset.
#include <cstdint>
#include <string>
#include <vector>

#include "core/languages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            fields.emplace_back();
        } else {
            fields.back().push_back(static_cast<char>(data[i]));
        }
    }
    const char* const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    const auto wanted = platform::LanguagesFromEnvironment([&](const char* name) -> const char* {
        for (std::size_t i = 0; i < 4; ++i)
            if (std::string_view(name) == names[i]) return i < fields.size() ? fields[i].c_str() : nullptr;
        return nullptr;
    });
    const std::vector<std::string> available(fields.size() > 4 ? fields.begin() + 4 : fields.end(), fields.end());
    for (const std::string& language : wanted) platform::LanguageFallbacks(language);
    platform::ChooseLanguage(wanted, available);
    return 0;
}
