#pragma once
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The texts in the language the game speaks: the program's catalogues installed once at the
// start, then asked by every text it shows or has read out. English is the source text and
// needs none.
namespace platform {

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
