/*
 * Holds one process-wide choice of language with its catalogue, and looks texts up in it.
 * UseCatalogues replaces that state, so it has to run before Tr or TrN for their results to be
 * translated; until then, and wherever a lookup finds nothing or an empty text, the source text
 * comes back. Arg fills in placeholders and touches no shared state.
 */
#include "core/catalogue.h"

#include <optional>

#include "core/languages.h"
#include "core/mo.h"
#include "core/os.h"

namespace platform {

namespace {

struct Installed {
    std::string language;
    std::optional<Catalogue> catalogue;
};

Installed& installed() {
    static Installed state;
    return state;
}

}  // namespace

std::string UseCatalogues(std::span<const CatalogueSource> sources, const std::vector<std::string>& wanted) {
    std::vector<std::string> available;
    for (const CatalogueSource& s : sources) available.emplace_back(s.language);
    Installed& state = installed();
    // Clearing first means that a call which finds no match leaves English in use, not the
    // language chosen before.
    state = {};
    const std::string choice = ChooseLanguage(wanted, available);
    for (const CatalogueSource& s : sources) {
        if (choice.empty() || s.language != choice) continue;
        state.catalogue = Catalogue::FromMo(s.mo);
        if (state.catalogue) state.language = choice;
    }
    return state.language;
}

std::string UseCatalogues(std::span<const CatalogueSource> sources) {
    return UseCatalogues(sources, os::PreferredLanguages());
}

std::string Language() { return installed().language; }

std::string Tr(std::string_view msgid) {
    if (const auto& catalogue = installed().catalogue)
        if (auto text = catalogue->Find(msgid); text && !text->empty()) return *text;
    return std::string(msgid);
}

std::string TrN(std::string_view msgid, std::string_view plural, unsigned long n) {
    if (const auto& catalogue = installed().catalogue)
        if (auto text = catalogue->FindPlural(msgid, n); text && !text->empty()) return *text;
    return std::string(n == 1 ? msgid : plural);
}

std::string Arg(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            // %1 is argument 0, so "%2 of %1" with "9" and "3" gives "3 of 9". A number beyond the
            // arguments stays as written, and inserted text isn't scanned again.
            const std::size_t k = static_cast<std::size_t>(text[i + 1] - '1');
            if (k < args.size()) {
                out += *(args.begin() + k);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace platform
