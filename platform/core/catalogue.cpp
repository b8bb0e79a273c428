#include "core/catalogue.h"

#include <algorithm>
#include <cctype>

#include "core/os.h"

namespace platform {

// Recursive descent in gettext's precedence: ?: (right to left), ||, &&, == !=, < > <= >=, + -, * / %, !.
class PluralParser {
public:
    PluralParser(std::string_view text, PluralRule& rule) : text_(text), rule_(rule) {}

    bool Run() {
        rule_.root_ = conditional(0);
        skip();
        return rule_.root_ >= 0 && pos_ == text_.size();
    }

private:
    // Deep enough for any real rule; it bounds both the parser's nesting and the tree's height,
    // which the evaluator recurses through, so a hostile catalogue cannot exhaust the stack.
    static constexpr int kMaxDepth = 64;

    void skip() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    bool take(std::string_view token) {
        skip();
        if (text_.substr(pos_, token.size()) != token) return false;
        pos_ += token.size();
        return true;
    }
    int add(char op, int a = -1, int b = -1, int c = -1, unsigned long value = 0) {
        if (a == -2 || b == -2 || c == -2) return -2;
        // A chain of binary operators ("n+n+...") nests without any brackets.
        int height = 1;
        for (const int child : {a, b, c})
            if (child >= 0) height = std::max(height, heights_[static_cast<std::size_t>(child)] + 1);
        if (height > kMaxDepth) return -2;
        heights_.push_back(height);
        rule_.nodes_.push_back({op, value, a, b, c});
        return static_cast<int>(rule_.nodes_.size() - 1);
    }

    int conditional(int depth) {
        if (depth > kMaxDepth) return -2;
        const int test = binary(0, depth);
        if (test < 0 || !take("?")) return test;
        const int yes = conditional(depth + 1);
        if (yes < 0 || !take(":")) return -2;
        const int no = conditional(depth + 1);
        if (no < 0) return -2;
        return add('?', test, yes, no);
    }

    // Operator levels, loosest first; "=" and "!" stand for == and !=, "l" and "g" for <= and >=.
    int binary(int level, int depth) {
        static const std::vector<std::vector<std::pair<std::string_view, char>>> kLevels = {
            {{"||", '|'}},
            {{"&&", '&'}},
            {{"==", '='}, {"!=", '~'}},
            {{"<=", 'l'}, {">=", 'g'}, {"<", '<'}, {">", '>'}},
            {{"+", '+'}, {"-", '-'}},
            {{"*", '*'}, {"/", '/'}, {"%", '%'}},
        };
        if (level == static_cast<int>(kLevels.size())) return unary(depth);
        int left = binary(level + 1, depth);
        while (left >= 0) {
            char op = 0;
            for (const auto& [token, code] : kLevels[level]) {
                // "|" alone, "&" alone or "=" alone are no operators of the grammar.
                if (take(token)) {
                    op = code;
                    break;
                }
            }
            if (!op) break;
            const int right = binary(level + 1, depth);
            if (right < 0) return -2;
            left = add(op, left, right);
        }
        return left;
    }

    int unary(int depth) {
        if (depth > kMaxDepth) return -2;
        if (take("!")) {
            const int operand = unary(depth + 1);
            return operand < 0 ? -2 : add('!', operand);
        }
        if (take("(")) {
            const int inner = conditional(depth + 1);
            if (inner < 0 || !take(")")) return -2;
            return inner;
        }
        skip();
        if (pos_ < text_.size() && text_[pos_] == 'n') {
            ++pos_;
            return add('n');
        }
        if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            unsigned long value = 0;
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
                value = value * 10 + static_cast<unsigned long>(text_[pos_++] - '0');
            return add('#', -1, -1, -1, value);
        }
        return -2;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    PluralRule& rule_;
    std::vector<int> heights_;  // of each node's subtree
};

std::optional<PluralRule> PluralRule::Parse(std::string_view expression) {
    PluralRule rule;
    PluralParser parser(expression, rule);
    if (!parser.Run()) return std::nullopt;
    return rule;
}

unsigned long PluralRule::evaluate(int node, unsigned long n, bool& fault) const {
    const Node& e = nodes_[static_cast<std::size_t>(node)];
    switch (e.op) {
        case 'n': return n;
        case '#': return e.value;
        case '!': return !evaluate(e.a, n, fault);
        case '?': return evaluate(e.a, n, fault) ? evaluate(e.b, n, fault) : evaluate(e.c, n, fault);
        case '|': return evaluate(e.a, n, fault) || evaluate(e.b, n, fault);
        case '&': return evaluate(e.a, n, fault) && evaluate(e.b, n, fault);
        default: break;
    }
    const unsigned long x = evaluate(e.a, n, fault), y = evaluate(e.b, n, fault);
    switch (e.op) {
        case '=': return x == y;
        case '~': return x != y;
        case '<': return x < y;
        case '>': return x > y;
        case 'l': return x <= y;
        case 'g': return x >= y;
        case '+': return x + y;
        case '-': return x - y;
        case '*': return x * y;
        case '/':
        case '%':
            if (y == 0) {
                fault = true;
                return 0;
            }
            return e.op == '/' ? x / y : x % y;
        default: return 0;
    }
}

unsigned long PluralRule::Evaluate(unsigned long n) const {
    bool fault = false;
    const unsigned long form = evaluate(root_, n, fault);
    return fault ? 0 : form;
}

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
    if (mo.size() < 28) return std::nullopt;
    bool swapped = false;
    if (word(mo, 0, false) != kMagic) {
        swapped = true;
        if (word(mo, 0, true) != kMagic) return std::nullopt;
    }
    // Major revisions other than 0 would change the layout; minor ones only add to it.
    if ((word(mo, 4, swapped) >> 16) != 0) return std::nullopt;
    const std::uint64_t count = word(mo, 8, swapped);
    const std::uint64_t originals = word(mo, 12, swapped), translations = word(mo, 16, swapped);
    if (originals + count * 8 > mo.size() || translations + count * 8 > mo.size()) return std::nullopt;

    auto text = [&](std::uint64_t table, std::uint64_t i) -> std::optional<std::string_view> {
        const std::uint64_t length = word(mo, static_cast<std::size_t>(table + i * 8), swapped);
        const std::uint64_t offset = word(mo, static_cast<std::size_t>(table + i * 8 + 4), swapped);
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
    const std::size_t charset = contentType.find("charset=");
    if (charset != std::string::npos) {
        std::string name = contentType.substr(charset + 8);
        name.erase(std::find_if(name.begin(), name.end(),
                                [](char c) { return std::isspace(static_cast<unsigned char>(c)) || c == ';'; }),
                   name.end());
        if (name != "utf-8" && name != "utf8" && name != "ascii" && name != "us-ascii") return std::nullopt;
    }
    const std::string_view forms = headerField(header, "Plural-Forms");
    if (const std::size_t at = forms.find("plural="); at != std::string_view::npos) {
        std::string_view expression = forms.substr(at + 7);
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

std::vector<std::string> LanguageFallbacks(std::string_view name) {
    std::string_view modifier;
    if (const std::size_t at = name.find('@'); at != std::string_view::npos) {
        modifier = name.substr(at);
        name = name.substr(0, at);
    }
    name = name.substr(0, name.find('.'));
    const std::string_view language = name.substr(0, name.find('_'));
    std::vector<std::string> out;
    auto push = [&](std::string_view base, std::string_view mod) {
        if (base.empty()) return;
        std::string s = std::string(base) + std::string(mod);
        if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
    };
    push(name, modifier);
    push(name, {});
    push(language, modifier);
    push(language, {});
    return out;
}

std::string ChooseLanguage(const std::vector<std::string>& wanted, const std::vector<std::string>& available) {
    for (const std::string& entry : wanted) {
        for (const std::string& name : LanguageFallbacks(entry)) {
            if (name == "en" || name == "C" || name == "POSIX") return {};
            if (std::find(available.begin(), available.end(), name) != available.end()) return name;
        }
    }
    return {};
}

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

std::vector<std::string> LanguagesFromEnvironment(const std::function<const char*(const char*)>& get) {
    auto value = [&](const char* name) -> std::string {
        const char* v = get(name);
        return v ? std::string(v) : std::string();
    };
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = value(name);
        if (!locale.empty()) break;
    }
    // The C locale's texts are the program's own, whatever LANGUAGE says.
    if (locale.empty() || locale == "C" || locale == "POSIX") return {"C"};

    std::vector<std::string> out;
    const std::string list = value("LANGUAGE");
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        if (end > at) out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    // As with gettext, a LANGUAGE list replaces the locale rather than adding to it.
    if (out.empty()) out.push_back(locale);
    return out;
}

}  // namespace platform
