/*
 * Runs the game's texts through every built-in catalogue and checks plural forms, menu access keys
 * and what a screen reader is told. Each test picks a language with UseCatalogues first and then
 * asks for texts or makes a form, because the choice holds for the whole process. The expected
 * plurals come from rules and words written down here, so a new catalogue fails until its grammar
 * is added. The fixture supplies a silent backend and goes back to untranslated English after each
 * test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/catalogue.h"
#include "core/reader.h"
#include "core/services.h"
#include "core/system.h"
#include "frmMain.h"
#include "kavelo_catalogues.h"

using namespace platform;
using game::frmMain;

namespace {

// Each language's words for "tries" after a count, by its grammar's own rule, written out here
// apart from the catalogues' Plural-Forms so that a wrong rule or a wrong form shows.
struct Grammar {
    // Gives the index into words for a count, so it must stay below the number of words.
    std::function<int(unsigned long)> category;
    std::vector<std::string> words;  // one per category, each as it ends the sentence
};

// One is singular and everything else plural, zero included.
int OneOther(unsigned long n) { return n == 1 ? 0 : 1; }
// Form 1 is for counts ending in 2 to 4 except 12 to 14: 22 gives 1, but 12 gives 2. Only 1 itself
// gives 0, so 21 gives 2 as Polish needs; Russian treats 21 like 1 and catches it before calling
// this.
int Slavic(unsigned long n) {
    if (n % 10 >= 2 && n % 10 <= 4 && !(n % 100 >= 12 && n % 100 <= 14)) return 1;
    return n == 1 ? 0 : 2;
}

// The map is built once and returned by reference, so iterators from separate calls can be
// compared with each other.
const std::map<std::string, Grammar>& Grammars() {
    static const std::map<std::string, Grammar> grammars = {
        {"de", {OneOther, {"Versuch geschafft!", "Versuchen geschafft!"}}},
        {"es", {OneOther, {"intento!", "intentos!"}}},
        {"fr", {[](unsigned long n) { return n > 1 ? 1 : 0; }, {"essai\u00a0!", "essais\u00a0!"}}},
        {"it", {OneOther, {"tentativo!", "tentativi!"}}},
        {"nl", {OneOther, {"poging!", "pogingen!"}}},
        {"pl", {Slavic, {"próbę!", "próby!", "prób!"}}},
        {"pt_BR", {[](unsigned long n) { return n > 1 ? 1 : 0; }, {"tentativa!", "tentativas!"}}},
        {"ru",
         {[](unsigned long n) { return n % 10 == 1 && n % 100 != 11 ? 0 : Slavic(n); },
          {"попытку!", "попытки!", "попыток!"}}},
    };
    return grammars;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    // The size check comes first because the subtraction would wrap round for a string shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The character after "&", folded to lower case for the scripts the game is written in.
char32_t AccessKey(const std::string& caption) {
    // Returns 0 when there is no "&" or nothing follows it, which the menu test takes as a missing
    // key.
    const std::size_t at = caption.find('&');
    if (at == std::string::npos || at + 1 >= caption.size()) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(caption.data() + at + 1);
    char32_t c = p[0];
    // Joins a two-byte UTF-8 character, provided its second byte is there. For "&Файл" the bytes
    // d0 a4 give 0x424, which the next step folds to 0x444.
    if (c >= 0xc0 && c < 0xe0 && at + 2 < caption.size()) c = ((c & 0x1f) << 6) | (p[1] & 0x3f);
    // 0xd7 is the multiplication sign, which sits among the accented capitals but has no lower
    // case.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7) || (c >= 0x410 && c <= 0x42f)) c += 0x20;
    // Cyrillic capitals such as Ё lie 0x50 below their small letters, not 0x20. Nothing folded
    // above lands in this range, so no letter is shifted twice.
    if (c >= 0x400 && c <= 0x40f) c += 0x50;
    return c;
}

// Message boxes return at once and waits do not wait, so no test stops for a user or a desktop.
struct Quiet : Backend {
    void DoEvents() override {}
    void WaitEvents(std::uint32_t) override {}
    void MsgBox(const std::string&, int, const std::string&) override {}
    void PlaySound(const std::string&) override {}
    Color SysColor(int) override { return 0; }
};

struct LanguageTest : ::testing::Test {
    Quiet quiet;
    void SetUp() override {
        SetBackend(&quiet);
        App::SetExecutable("/opt/kavelo/kavelo");
    }
    void TearDown() override {
        // Forms are unloaded while the backend is still in place.
        for (Form* f : Forms()) Unload(*f);
        SetBackend(nullptr);
        UseCatalogues({}, {"C"});
    }
};

TEST_F(LanguageTest, EveryLanguageCountsTriesByItsOwnGrammar) {
    // Without this, an empty list would let the loop below pass having checked nothing.
    ASSERT_FALSE(assets::Catalogues().empty());
    for (const CatalogueSource& source : assets::Catalogues()) {
        const std::string language(source.language);
        SCOPED_TRACE(language);
        // The call returns the language it settled on; under any other, the checks below would
        // judge the wrong texts.
        ASSERT_EQ(UseCatalogues(assets::Catalogues(), {language}), language);
        const auto grammar = Grammars().find(language);
        ASSERT_NE(grammar, Grammars().end()) << "no grammar written down for " << language;
        // Every count a game can end with, and one, where a swapped pair of forms shows.
        std::vector<unsigned long> counts = {1};
        for (unsigned long n = 12; n <= 200; ++n) counts.push_back(n);
        for (const unsigned long n : counts) {
            const std::string count = std::to_string(n);
            // TrN picks the form for n, and Arg then puts the count in place of %1.
            const std::string text = Arg(TrN("You made it with %1 try!", "You made it with %1 tries!", n), {count});
            const std::string& word = grammar->second.words[static_cast<std::size_t>(grammar->second.category(n))];
            EXPECT_NE(text.find(" " + count + " "), std::string::npos) << text;
            // The space before the word keeps the end of a longer word from passing.
            EXPECT_TRUE(EndsWith(text, " " + count + " " + word) || EndsWith(text, " " + word)) << text << " for " << n;
            // An English plural here means the catalogue had no translation to give.
            EXPECT_EQ(text.find("tries"), std::string::npos) << text;
        }
    }
}

TEST_F(LanguageTest, MenusKeepOneAccessKeyEachAndApartInEveryLanguage) {
    std::vector<std::string> languages = {""};
    for (const CatalogueSource& source : assets::Catalogues()) languages.emplace_back(source.language);
    for (const std::string& language : languages) {
        SCOPED_TRACE(language.empty() ? "English" : language);
        // The language is set before the form is made, as the first pass reads captions from a
        // form not yet loaded.
        UseCatalogues(assets::Catalogues(), {language.empty() ? "C" : language});
        frmMain f;
        for (bool loaded : {false, true}) {
            if (loaded) Load(f);  // the deal gives Quit its caption with the key hint
            std::set<char32_t> bar;
            for (const auto& menu : f.Menus()) {
                const char32_t key = AccessKey(menu->Caption());
                EXPECT_NE(key, 0u) << menu->Caption();
                // Keys must differ along the bar and, in a separate set, within each menu; the
                // same key in two menus is fine.
                EXPECT_TRUE(bar.insert(key).second) << "menu bar key of " << menu->Caption() << " taken twice";
                std::set<char32_t> keys;
                for (const auto& item : menu->Items()) {
                    if (item->IsSeparator()) continue;
                    const std::string& caption = item->Caption();
                    // AccessKey looks at the first "&" only, so a second one would go unnoticed
                    // without this count.
                    EXPECT_EQ(std::count(caption.begin(), caption.end(), '&'), 1) << caption;
                    EXPECT_TRUE(keys.insert(AccessKey(caption)).second) << "key of " << caption << " taken twice";
                }
            }
            const std::string quit = f.mnuFileQuit.Caption();
            if (loaded)
                EXPECT_TRUE(EndsWith(quit, "\tAlt+F4")) << quit;
            else
                EXPECT_EQ(quit.find('\t'), std::string::npos) << quit;
        }
        Unload(f);
    }
}

TEST_F(LanguageTest, CardsAreToldInTheLanguageAndEnglishStaysAsItWas) {
    struct Case {
        // Languages in order of preference. A locale name such as de_DE.UTF-8 finds the de
        // catalogue, an unknown xx gives way to the next entry, and pl before de stays Polish.
        std::vector<std::string> wanted;
        const char *file, *help, *name, *down, *press, *key;
    };
    const Case cases[] = {
        {{"C"}, "&File", "&Help", "Card 7, row 2, column 1", "face down", "Press", "Space"},
        {{"en_US.UTF-8"}, "&File", "&Help", "Card 7, row 2, column 1", "face down", "Press", "Space"},
        {{"de_DE.UTF-8"}, "&Datei", "&Hilfe", "Karte 7, Zeile 2, Spalte 1", "verdeckt", "Drücken", "Leertaste"},
        {{"ru_RU.UTF-8"}, "&Файл", "&Справка", "Карта 7, ряд 2, столбец 1", "рубашкой вверх", "Нажать", "Пробел"},
        {{"pl", "de"}, "&Plik", "Pomo&c", "Karta 7, wiersz 2, kolumna 1", "zakryta", "Naciśnij", "Spacja"},
        {{"xx", "de"}, "&Datei", "&Hilfe", "Karte 7, Zeile 2, Spalte 1", "verdeckt", "Drücken", "Leertaste"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted.front());
        UseCatalogues(assets::Catalogues(), c.wanted);
        frmMain f;
        EXPECT_EQ(f.Caption(), "Kavelo 2.0");
        EXPECT_EQ(f.mnuFile.Caption(), c.file);
        EXPECT_EQ(f.mnuHelp.Caption(), c.help);
        // Card 7 is in row 2, column 1, so its three numbers all differ and a translation that
        // swaps them shows.
        const AccessibleText t = f.Accessible(f.imgImage(7));
        EXPECT_EQ(t.name, c.name);
        // The form is never loaded here, so a card must count as face down even before the deal.
        EXPECT_EQ(t.description, c.down);
        // A card's action and its key, as a reader names them.
        EXPECT_EQ(PressActionName(), c.press);
        EXPECT_EQ(PressActionKey(), c.key);
    }
}

}  // namespace
