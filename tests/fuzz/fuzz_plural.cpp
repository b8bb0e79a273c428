// The plural rule of a catalogue's Plural-Forms, parsed and evaluated for counts of every kind.
#include <cstdint>
#include <string_view>

#include "core/plural.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto rule = platform::PluralRule::Parse(text)) {
        for (const unsigned long n : {0ul, 1ul, 2ul, 4ul, 5ul, 11ul, 22ul, 100ul, 101ul, 1000000ul, ~0ul}) rule->Evaluate(n);
    }
    return 0;
}
