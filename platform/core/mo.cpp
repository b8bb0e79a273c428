#include "core/mo.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace platform {

namespace {

std::uint32_t word(std::span<const unsigned char> data, std::size_t at, bool swapped) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned byte = data[at + static_cast<std::size_t>(swapped ? 3 - i : i)];
        v |= static_cast<std::uint32_t>(byte) << (8 * i);
    }
    return v;
}

// The value of a header field ("Plural-Forms"), or empty.
std::string_view headerField(std::string_view header, std::string_view name) {
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find('\n', at);
        if (end == std::string_view::npos) end = header.size();
        const std::string_view line = header.substr(at, end - at);
        if (line.size() > name.size() && line.substr(0, name.size()) == name && line[name.size()] == ':')
            return line.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::optional<Catalogue> Catalogue::FromMo(std::span<const unsigned char> mo) {
    constexpr std::uint32_t kMagic = 0x950412de;
    constexpr std::size_t kHeaderSize = 28;  // magic, revision, count, two table offsets, hash table
    constexpr std::uint64_t kEntrySize = 8;  // a text's length, then its offset
    if (mo.size() < kHeaderSize) return std::nullopt;
    bool swapped = false;
    if (word(mo, 0, false) != kMagic) {
        swapped = true;
        if (word(mo, 0, true) != kMagic) return std::nullopt;
    }
    // Major revisions other than 0 would change the layout; minor ones only add to it.
    if ((word(mo, 4, swapped) >> 16) != 0) return std::nullopt;
    const std::uint64_t count = word(mo, 8, swapped);
    const std::uint64_t originals = word(mo, 12, swapped), translations = word(mo, 16, swapped);
    if (originals + count * kEntrySize > mo.size() || translations + count * kEntrySize > mo.size()) return std::nullopt;

    auto text = [&](std::uint64_t table, std::uint64_t i) -> std::optional<std::string_view> {
        const std::uint64_t length = word(mo, static_cast<std::size_t>(table + i * kEntrySize), swapped);
        const std::uint64_t offset = word(mo, static_cast<std::size_t>(table + i * kEntrySize + 4), swapped);
        // Every string is followed by a NUL that its length does not count.
        if (offset + length >= mo.size() || mo[static_cast<std::size_t>(offset + length)] != 0) return std::nullopt;
        return std::string_view(reinterpret_cast<const char*>(mo.data()) + offset, static_cast<std::size_t>(length));
    };

    Catalogue catalogue;
    std::uint64_t held = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const auto original = text(originals, i), translation = text(translations, i);
        if (!original || !translation) return std::nullopt;
        // msgfmt stores each text once: texts that add up to more than the file holds share
        // bytes, and copying them for every entry would cost without bound.
        held += original->size() + translation->size() + 2;
        if (held > mo.size()) return std::nullopt;
        // A plural entry's key is its singular msgid; the plural msgid follows a NUL.
        catalogue.entries_.emplace(std::string(original->substr(0, original->find('\0'))), std::string(*translation));
    }

    const std::string header = catalogue.entries_.count("") ? catalogue.entries_[""] : std::string();
    const std::string contentType = lower(headerField(header, "Content-Type"));
    constexpr std::string_view kCharset = "charset=";
    const std::size_t charset = contentType.find(kCharset);
    if (charset != std::string::npos) {
        std::string name = contentType.substr(charset + kCharset.size());
        name.erase(std::find_if(name.begin(), name.end(),
                                [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == ';'; }),
                   name.end());
        if (name != "utf-8" && name != "utf8" && name != "ascii" && name != "us-ascii") return std::nullopt;
    }
    const std::string_view forms = headerField(header, "Plural-Forms");
    constexpr std::string_view kPlural = "plural=";
    if (const std::size_t at = forms.find(kPlural); at != std::string_view::npos) {
        std::string_view expression = forms.substr(at + kPlural.size());
        expression = expression.substr(0, expression.find(';'));
        catalogue.rule_ = PluralRule::Parse(expression);
    }
    catalogue.entries_.erase("");
    return catalogue;
}

std::optional<std::string> Catalogue::Find(std::string_view msgid) const {
    const auto it = entries_.find(std::string(msgid));
    if (it == entries_.end()) return std::nullopt;
    return it->second.substr(0, it->second.find('\0'));
}

unsigned long Catalogue::PluralIndex(unsigned long n) const { return rule_ ? rule_->Evaluate(n) : (n != 1); }

std::optional<std::string> Catalogue::FindPlural(std::string_view msgid, unsigned long n) const {
    const auto it = entries_.find(std::string(msgid));
    if (it == entries_.end()) return std::nullopt;
    std::string_view forms = it->second;
    for (unsigned long index = PluralIndex(n); index > 0; --index) {
        const std::size_t nul = forms.find('\0');
        // A rule that names a form the entry lacks leaves the text untranslated.
        if (nul == std::string_view::npos) return std::nullopt;
        forms.remove_prefix(nul + 1);
    }
    return std::string(forms.substr(0, forms.find('\0')));
}

}  // namespace platform
