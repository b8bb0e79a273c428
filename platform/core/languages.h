#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Which language the game speaks: what the desktop asks for, matched against the catalogues
// the program has, the way gettext matches them.
namespace platform {

// The languages a POSIX environment asks for, the way gettext reads them: LANGUAGE (a list
// split by ":") unless the messages locale is C or POSIX, then that locale, which is the first
// set of LC_ALL, LC_MESSAGES and LANG. `get` reads one variable (null when unset).
std::vector<std::string> LanguagesFromEnvironment(const std::function<const char*(const char*)>& get);

// How a language named the POSIX way (ll_CC.codeset@modifier) is looked for: the most specific
// name first, "pt_BR.UTF-8" as "pt_BR", then "pt".
std::vector<std::string> LanguageFallbacks(std::string_view name);

// The first of the wanted languages (most wanted first) that one of the available catalogues
// serves, each tried through its fall-backs; "" for English, the source text, which also
// ends the search when it is wanted before any other.
std::string ChooseLanguage(const std::vector<std::string>& wanted, const std::vector<std::string>& available);

}  // namespace platform
