#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/plural.h"

// One compiled gettext catalogue (GNU .mo, either byte order), read from bytes the program
// supplies; which one is in use is core/catalogue.h's business.
namespace platform {

class Catalogue {
public:
    // Empty when the data is no .mo file, is cut short, has entries that share their texts, or is
    // in a character set other than UTF-8.
    static std::optional<Catalogue> FromMo(std::span<const unsigned char> mo);

    // The translation of msgid, or empty when the catalogue has none.
    std::optional<std::string> Find(std::string_view msgid) const;
    // The form of msgid's translation that n takes, or empty when the catalogue has none.
    std::optional<std::string> FindPlural(std::string_view msgid, unsigned long n) const;
    // The form index n takes under the catalogue's plural rule (English's n != 1 without one).
    unsigned long PluralIndex(unsigned long n) const;

private:
    std::unordered_map<std::string, std::string> entries_;  // msgid -> forms joined by NUL
    std::optional<PluralRule> rule_;
};

}  // namespace platform
