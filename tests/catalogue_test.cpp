/*
 * Checks how gettext .mo catalogues are read, how a language is chosen and what Tr, TrN and Arg
 * then return. The catalogues are mostly built in memory: MakeMo lays out ordinary entries through
 * LayMo, which a test can also call itself to make strings overlap. The bytes go straight to
 * Catalogue::FromMo or through UseCatalogues, whose choice stays in force for later lookups, so
 * the tests that install a language finish in English.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/languages.h"
#include "core/mo.h"
#ifndef _WIN32
#endif

using namespace platform;

namespace {

// A .mo file laid out by hand: each entry's msgid and translation as (length, offset into the
// texts), the texts after the tables.
using Spans = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
// Offsets in ids and texts count from the start of blob and are moved to file positions here.
// Nothing checks them, so a test can lay out spans that overlap.
std::vector<unsigned char> LayMo(const Spans& ids, const Spans& texts, const std::string& blob, bool bigEndian) {
    std::vector<unsigned char> out;
    auto put = [&](std::uint32_t v) {
        // Big-endian puts the top byte first, by shifts of 24, 16, 8 and 0; little-endian runs the
        // other way. The magic number thus starts with 95 or with de, which tells a reader the
        // byte order.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * (bigEndian ? 3 - i : i))));
    };
    const auto n = static_cast<std::uint32_t>(ids.size());
    // The header is seven words of 4 bytes, and each table takes 8 bytes an entry: three entries
    // put the tables at 28 and 52 and the texts at 76.
    const std::uint32_t originals = 28, translations = originals + 8 * n, strings = translations + 8 * n;
    put(0x950412de);
    put(0);
    put(n);
    put(originals);
    put(translations);
    // A hash table of size 0 means there is none, so a reader has to search the msgid table
    // itself.
    put(0);
    put(strings);
    for (auto [len, at] : ids) put(len), put(strings + at);
    for (auto [len, at] : texts) put(len), put(strings + at);
    out.insert(out.end(), blob.begin(), blob.end());
    return out;
}

// A .mo file as msgfmt writes it, in either byte order, for entries msgid -> translation
// (plural entries as "one\0many" on both sides).
std::vector<unsigned char> MakeMo(const std::map<std::string, std::string>& entries, bool bigEndian) {
    std::string blob;
    Spans ids, texts;
    // The map yields its keys in byte order, which the format demands of msgids; the header's
    // empty msgid therefore comes first.
    for (const auto& [id, text] : entries) {
        // Taken before the text is appended, so blob.size() is where it will start. The length
        // leaves out the closing null but counts the one inside a plural entry.
        ids.emplace_back(static_cast<std::uint32_t>(id.size()), static_cast<std::uint32_t>(blob.size()));
        blob += id + '\0';
    }
    // The same order as above, because the two tables are paired by position alone.
    for (const auto& [id, text] : entries) {
        texts.emplace_back(static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(blob.size()));
        blob += text + '\0';
    }
    return LayMo(ids, texts, blob, bigEndian);
}

// Three forms: 1 takes form 0; 22 ends in 2 and is outside 10 to 19, so it takes form 1; 12 falls
// inside that range and takes form 2.
const std::string kPolishHeader =
    "Content-Type: text/plain; charset=UTF-8\n"
    "Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\n";

// The nulls are joined on as single characters, since a literal turned into a std::string would
// end at the first one.
std::map<std::string, std::string> PolishEntries() {
    return {
        {"", kPolishHeader},
        {"Result", "Wynik"},
        {std::string("%1 try") + '\0' + "%1 tries", std::string("%1 próba") + '\0' + "%1 próby" + '\0' + "%1 prób"}};
}

TEST(Catalogue, ReadsEitherByteOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const auto mo = MakeMo(PolishEntries(), big);
        const auto c = Catalogue::FromMo(mo);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->Find("Result"), "Wynik");
        EXPECT_EQ(c->Find("Missing"), std::nullopt);
        // A plural entry is found by its singular alone, though its stored msgid holds both. The
        // counts 1, 3, 12 and 22 reach all three forms, and the last two tell the teens from the
        // twenties.
        EXPECT_EQ(c->FindPlural("%1 try", 1), "%1 próba");
        EXPECT_EQ(c->FindPlural("%1 try", 3), "%1 próby");
        EXPECT_EQ(c->FindPlural("%1 try", 12), "%1 prób");
        EXPECT_EQ(c->FindPlural("%1 try", 22), "%1 próby");
    }
}

TEST(Catalogue, RefusesWhatIsNoUsableCatalogue) {
    const auto good = MakeMo(PolishEntries(), false);
    struct Case {
        const char* what;
        std::vector<unsigned char> data;
    };
    // The edits below pick cases by position, so a new case belongs at the end. Cutting 5 bytes
    // leaves only the "W" of the last translation, "Wynik", while its table entry still claims 5.
    std::vector<Case> cases = {
        {"empty", {}},
        {"header only, cut short", {good.begin(), good.begin() + 20}},
        {"strings cut off", {good.begin(), good.end() - 5}},
        {"no magic number", good},
        {"a later major revision", good},
        {"string table past the end", good},
        {"another character set",
         MakeMo({{"", "Content-Type: text/plain; charset=ISO-8859-2\n"}, {"Result", "Wynik"}}, false)},
    };
    cases[3].data[0] ^= 0xff;
    cases[4].data[6] = 1;  // revision 0x00010000
    cases[5].data[12] = 0xf0;
    for (const Case& c : cases) EXPECT_FALSE(Catalogue::FromMo(c.data)) << c.what;
    // The undamaged bytes still load, so the refusals above come from what was changed in each
    // copy.
    EXPECT_TRUE(Catalogue::FromMo(good));
}

// Catalogues made to cost far more than they hold: entries that share their bytes are refused,
// and a plural rule nested too deep is no rule, so the catalogue counts as English does.
TEST(Catalogue, HostileCataloguesCostNoMoreThanTheyHold) {
    // n entries whose msgids (or translations) all point at one long text.
    auto sharing = [](bool sharedIds, std::size_t n, std::size_t length) {
        // One side of every entry points at this text at offset 0, the other at a short text of
        // its own. With 4,000 entries of 100,000 bytes, a 187 KB file claims 400 MB.
        std::string blob(length, 'x');
        blob += '\0';
        Spans ids, texts;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string own = "k" + std::to_string(i);
            const auto at = static_cast<std::uint32_t>(blob.size());
            blob += own + '\0';
            (sharedIds ? ids : texts).emplace_back(static_cast<std::uint32_t>(own.size()), at);
            (sharedIds ? texts : ids).emplace_back(static_cast<std::uint32_t>(length), 0);
        }
        return LayMo(ids, texts, blob, false);
    };
    // One "n" and 150,000 times "+n" make 150,001 terms, which nest ever deeper when parsed as a
    // chain of additions.
    std::string sum = "n";
    for (int i = 1; i < 150001; ++i) sum += "+n";
    struct Case {
        const char* what;
        std::vector<unsigned char> mo;
        bool loads;
    };
    const Case cases[] = {
        {"4,000 entries sharing one 100 KB translation (187 KB)", sharing(false, 4000, 100000), false},
        {"4,000 entries sharing one 100 KB msgid", sharing(true, 4000, 100000), false},
        {"a plural rule of 150,001 terms",
         MakeMo({{"", "Plural-Forms: nplurals=3; plural=" + sum + ";\n"},
                 {std::string("%1 try") + '\0' + "%1 tries", std::string("%1 próba") + '\0' + "%1 próby" + '\0' + "%1 prób"}},
                false),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto catalogue = Catalogue::FromMo(c.mo);
        // Stops the test on a mismatch; a catalogue rightly refused has nothing more to check and
        // is skipped next.
        ASSERT_EQ(catalogue.has_value(), c.loads);
        if (!catalogue) continue;
        // The header promises three forms, but with its rule dropped only two are used: the first
        // for 1, the second for any other count checked here.
        EXPECT_EQ(catalogue->FindPlural("%1 try", 1), "%1 próba");
        EXPECT_EQ(catalogue->FindPlural("%1 try", 5), "%1 próby");
        const CatalogueSource sources[] = {{"pl", c.mo}};
        ASSERT_EQ(UseCatalogues(sources, {"pl"}), "pl");
        EXPECT_EQ(TrN("%1 try", "%1 tries", 2), "%1 próby");
        // Puts English back, since the installed catalogue would otherwise still answer the tests
        // that follow.
        UseCatalogues(sources, {"C"});
    }
}

TEST(Catalogue, WithoutAPluralRuleCountsAsEnglishDoes) {
    const auto mo = MakeMo({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                            {std::string("a") + '\0' + "as", std::string("x") + '\0' + "xs"}},
                           false);
    const auto c = Catalogue::FromMo(mo);
    ASSERT_TRUE(c);
    // Only 1 is singular; 0 takes the plural just as 2 does.
    EXPECT_EQ(c->FindPlural("a", 1), "x");
    EXPECT_EQ(c->FindPlural("a", 0), "xs");
    EXPECT_EQ(c->FindPlural("a", 2), "xs");
}

TEST(Catalogue, AFormTheEntryLacksIsNoTranslation) {
    // Three forms promised, two given: the count that wants the third gets none.
    auto entries = PolishEntries();
    // The key must match the existing msgid, inner null included, to replace that entry rather
    // than add another.
    entries[std::string("%1 try") + '\0' + "%1 tries"] = std::string("%1 próba") + '\0' + "%1 próby";
    const auto c = Catalogue::FromMo(MakeMo(entries, false));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->FindPlural("%1 try", 2), "%1 próby");
    EXPECT_EQ(c->FindPlural("%1 try", 5), std::nullopt);
}

TEST(Languages, FallBackFromTheMostSpecificName) {
    // The encoding is dropped at once. The modifier goes before the territory does, so sr_RS is
    // tried ahead of sr@latin.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"pt_BR.UTF-8", {"pt_BR", "pt"}},
        {"de", {"de"}},
        {"sr_RS.UTF-8@latin", {"sr_RS@latin", "sr_RS", "sr@latin", "sr"}},
        {"ru_RU", {"ru_RU", "ru"}},
        {"", {}},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(LanguageFallbacks(name), want) << name;
}

TEST(Languages, TheFirstWantedLanguageWithACatalogueWins) {
    // Each wanted name runs through its fallbacks before the next is tried: de_AT finds de. pt_PT
    // tries only itself and pt, so pt_BR is not picked for it.
    const std::vector<std::string> have = {"de", "fr", "pl", "pt_BR", "ru"};
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"pl", "de"}, "pl"},
        {{"xx", "de"}, "de"},
        {{"de_AT.UTF-8"}, "de"},
        {{"pt_BR.UTF-8"}, "pt_BR"},
        {{"pt_PT"}, ""},  // Brazilian texts are no stand-in for Portugal's
        {{"C"}, ""},
        {{"POSIX"}, ""},
        {{"en_GB.UTF-8", "de"}, ""},  // English is wanted first, and the source is English
        {{"xx", "yy"}, ""},
        {{}, ""},
    };
    for (const auto& [wanted, want] : cases) {
        // The joined list serves only to name the case when it fails.
        std::string list;
        for (const auto& w : wanted) list += w + ":";
        EXPECT_EQ(ChooseLanguage(wanted, have), want) << list;
    }
}

#ifndef _WIN32
TEST(Languages, ReadFromTheEnvironmentAsGettextDoes) {
    using Env = std::map<std::string, std::string>;
    // The locale is the first non-empty value of LC_ALL, LC_MESSAGES and LANG. LANGUAGE overrides
    // it, unless the locale is plain C or POSIX; C.UTF-8 does not count as plain. A LANGUAGE of
    // colons alone names nothing, so the locale stands.
    const std::pair<Env, std::vector<std::string>> cases[] = {
        {{{"LANGUAGE", "pl:de"}, {"LANG", "pl_PL.UTF-8"}}, {"pl", "de"}},
        {{{"LANGUAGE", "xx:de"}, {"LANG", "de_DE.UTF-8"}}, {"xx", "de"}},
        {{{"LANGUAGE", "de"}, {"LANG", "C"}}, {"C"}},
        {{{"LANGUAGE", "de"}, {"LC_ALL", "POSIX"}, {"LANG", "ru_RU.UTF-8"}}, {"C"}},
        {{{"LANGUAGE", "de"}, {"LC_ALL", "C.UTF-8"}}, {"de"}},
        {{{"LANG", "ru_RU.UTF-8"}}, {"ru_RU.UTF-8"}},
        {{{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, {"fr_FR.UTF-8"}},
        {{{"LC_ALL", "it_IT.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, {"it_IT.UTF-8"}},
        {{{"LC_ALL", ""}, {"LANG", "nl_NL.UTF-8"}}, {"nl_NL.UTF-8"}},
        {{{"LANGUAGE", "::"}, {"LANG", "nl_NL.UTF-8"}}, {"nl_NL.UTF-8"}},
        {{}, {"C"}},
    };
    for (const auto& [env, want] : cases) {
        // Stands in for getenv, with null for an unset name. The capture gives env a name of its
        // own, as a structured binding could not be captured directly before C++20.
        const auto got = LanguagesFromEnvironment([&env = env](const char* name) -> const char* {
            const auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        });
        std::string desc;
        for (const auto& [k, v] : env) desc += k + "=" + v + " ";
        EXPECT_EQ(got, want) << desc;
    }
}
#endif

TEST(Translation, InstalledCatalogueServesTheProgram) {
    // Big-endian, so the installed path has to swap bytes as well.
    const auto polish = MakeMo(PolishEntries(), true);
    const CatalogueSource sources[] = {{"pl", polish}};
    EXPECT_EQ(UseCatalogues(sources, {"pl_PL.UTF-8"}), "pl");
    EXPECT_EQ(Language(), "pl");
    EXPECT_EQ(Tr("Result"), "Wynik");
    EXPECT_EQ(Tr("Untranslated"), "Untranslated");
    // TrN picks the form and Arg fills in the number: 24 ends in 4 and is no teen, so it takes
    // form 1.
    EXPECT_EQ(Arg(TrN("%1 try", "%1 tries", 24), {"24"}), "24 próby");

    // English, by choice or for want of a catalogue: the source text, singular only for one.
    for (const std::vector<std::string>& wanted : {std::vector<std::string>{"C"}, std::vector<std::string>{"xx"}}) {
        // Polish is still installed when the loop begins, so this also shows that finding no
        // catalogue removes the earlier one.
        EXPECT_EQ(UseCatalogues(sources, wanted), "");
        EXPECT_EQ(Language(), "");
        EXPECT_EQ(Tr("Result"), "Result");
        EXPECT_EQ(TrN("%1 try", "%1 tries", 1), "%1 try");
        EXPECT_EQ(TrN("%1 try", "%1 tries", 12), "%1 tries");
    }

    // A catalogue that cannot be read leaves the program in English.
    const unsigned char broken[] = {1, 2, 3};
    const CatalogueSource bad[] = {{"pl", broken}};
    EXPECT_EQ(UseCatalogues(bad, {"pl"}), "");
    EXPECT_EQ(Tr("Result"), "Result");
}

TEST(Translation, ArgumentsFillTheirPlaces) {
    // A place may be repeated or come out of order. A percent sign without a digit stays as text,
    // and so does a number beyond the arguments given.
    const std::tuple<const char*, std::vector<std::string_view>, const char*> cases[] = {
        {"Card %1, row %2, column %3", {"7", "2", "1"}, "Card 7, row 2, column 1"},
        {"%2 then %1", {"a", "b"}, "b then a"},
        {"100% sure, %1", {"x"}, "100% sure, x"},
        {"%3 missing", {"x"}, "%3 missing"},
        {"ends with %", {}, "ends with %"},
        {"%1%1", {"ab"}, "abab"},
    };
    for (const auto& [text, args, want] : cases) {
        std::string got;
        // Each call spells out its list, so the vector's size selects one. The last branch passes
        // exactly three; a case with more would need a branch of its own.
        switch (args.size()) {
            case 0: got = Arg(text, {}); break;
            case 1: got = Arg(text, {args[0]}); break;
            case 2: got = Arg(text, {args[0], args[1]}); break;
            default: got = Arg(text, {args[0], args[1], args[2]}); break;
        }
        EXPECT_EQ(got, want) << text;
    }
}

}  // namespace
