// The languages the desktop asks for, read from the environment as gettext reads it.
#include <cstdlib>

#include "core/languages.h"
#include "core/os.h"

namespace platform::os {

std::vector<std::string> PreferredLanguages() {
    return LanguagesFromEnvironment([](const char* name) { return std::getenv(name); });
}

}  // namespace platform::os
