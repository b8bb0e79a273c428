#pragma once
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Translations from compiled gettext catalogues (GNU .mo, either byte order), chosen by the
// languages the desktop asks for. The program supplies the catalogues; English is the source
// text and needs none.
namespace platform {

// The expression after "plural=" in a catalogue's Plural-Forms: C's conditional, logical,
// comparison and arithmetic operators over the unsigned n, as gettext reads it.
class PluralRule {
public:
    // Empty when the text is no such expression, or nests deeper than any real rule.
    static std::optional<PluralRule> Parse(std::string_view expression);
    // The form for n; a division by zero gives 0.
    unsigned long Evaluate(unsigned long n) const;

private:
    struct Node {
        char op;  // 'n' the count, '#' a number, '?' the conditional, '!' not, else a binary operator
        unsigned long value = 0;
        int a = -1, b = -1, c = -1;
    };
    std::vector<Node> nodes_;
    int root_ = -1;
    unsigned long evaluate(int node, unsigned long n, bool& fault) const;
    friend class PluralParser;
};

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

struct CatalogueSource {
    std::string_view language;  // as the catalogue's file is named: "de", "pt_BR"
    std::span<const unsigned char> mo;
};

// Installs the program's catalogues and picks the one for the languages given, or for those
// the desktop asks for; returns the language chosen, "" for English.
std::string UseCatalogues(std::span<const CatalogueSource> sources, const std::vector<std::string>& wanted);
std::string UseCatalogues(std::span<const CatalogueSource> sources);
// The language in use, "" for English.
std::string Language();

// The text in the language in use; the English source when there is no translation.
std::string Tr(std::string_view msgid);
// The same for a text with a count: English's singular when n is 1, else its plural.
std::string TrN(std::string_view msgid, std::string_view plural, unsigned long n);
// Marks a text for the catalogues where it cannot be translated yet; Tr it where it is used.
constexpr const char* N_(const char* msgid) { return msgid; }

// The text with %1 .. %9 replaced by the arguments in that order; other text stays as it is.
std::string Arg(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace platform
