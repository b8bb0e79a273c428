// A .mo catalogue, read and then asked what the game asks of it, directly and once installed.
#include <cstdint>
#include <span>

#include "core/catalogue.h"
#include "core/mo.h"

namespace {

constexpr const char* kMsgids[] = {"", "Result", "sun", "face down", "Card %1, row %2, column %3", "%1, face up"};
// Counts where plural rules tend to part: 11 and 12 against 21 and 22, 101 against 111, up to
// ~0ul, the largest unsigned long.
constexpr unsigned long kCounts[] = {0, 1, 2, 3, 5, 11, 12, 21, 22, 101, 111, 1000000, ~0ul};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform;
    const std::span<const unsigned char> mo(data, size);
    if (const auto catalogue = Catalogue::FromMo(mo)) {
        for (const char* msgid : kMsgids) catalogue->Find(msgid);
        for (const unsigned long n : kCounts) {
            catalogue->PluralIndex(n);
            catalogue->FindPlural("You made it with %1 try!", n);
        }
    }
    // Outside the if, so bytes that FromMo turns down are offered here too; pl has to be matched
    // from the longer pl_PL.UTF-8.
    const CatalogueSource sources[] = {{"pl", mo}};
    UseCatalogues(sources, {"pl_PL.UTF-8"});
    Arg(Tr("Card %1, row %2, column %3"), {"7", "2", "1"});
    // n only picks the plural form; the text filled in is 9 for every count.
    for (const unsigned long n : kCounts) Arg(TrN("You made it with %1 try!", "You made it with %1 tries!", n), {"9"});
    return 0;
}
