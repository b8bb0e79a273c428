#pragma once
#include <functional>
#include <string>
#include <vector>

namespace platform::os {

// The languages a POSIX environment asks for, the way gettext reads them: LANGUAGE (a list
// split by ":") unless the messages locale is C or POSIX, then that locale, which is the first
// set of LC_ALL, LC_MESSAGES and LANG. `get` reads one variable (null when unset).
std::vector<std::string> LanguagesFromEnvironment(const std::function<const char*(const char*)>& get);

}  // namespace platform::os
