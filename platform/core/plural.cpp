/*
 * Parses a plural expression into a vector of nodes that name their children by index, and
 * computes a form number by walking them. Each parsing method returns the index of the node it
 * built, or a negative number that its callers pass up until Run fails. Children are appended
 * before their parent, so links point backwards and the walk from root_ must end. Evaluate needs a
 * rule that Parse returned, as only then is root_ a real node.
 */
#include "core/plural.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace platform {

// Recursive descent in gettext's precedence: ?: (right to left), ||, &&, == !=, < > <= >=, + -, * / %, !.
class PluralParser {
public:
    PluralParser(std::string_view text, PluralRule& rule) : text_(text), rule_(rule) {}

    bool Run() {
        rule_.root_ = conditional(0);
        // Trailing spaces are fine, but other leftovers, as in "n)", make the rule fail.
        skip();
        return rule_.root_ >= 0 && pos_ == text_.size();
    }

private:
    using Op = PluralRule::Op;
    static constexpr int kNoNode = PluralRule::kNoNode;
    // What a rule that cannot be read gives at every level, up to the top.
    static constexpr int kBroken = -2;
    // Deep enough for any real rule; it bounds both the parser's nesting and the tree's height,
    // which the evaluator recurses through, so a hostile catalogue cannot exhaust the stack.
    static constexpr int kMaxDepth = 64;

    void skip() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    }
    // Moves past the token only on a match; spaces before it are skipped either way, so callers
    // can try one token after another.
    bool take(std::string_view token) {
        skip();
        if (text_.substr(pos_, token.size()) != token) return false;
        pos_ += token.size();
        return true;
    }
    int add(Op op, int a = kNoNode, int b = kNoNode, int c = kNoNode, unsigned long value = 0) {
        if (a == kBroken || b == kBroken || c == kBroken) return kBroken;
        // A chain of binary operators ("n+n+...") nests without any brackets.
        int height = 1;
        // A leaf has height 1, "n+n" 2 and "n+n+n" 3, as the left side grows with each operator; a
        // sum of 64 terms still passes and the 65th breaks it.
        for (const int child : {a, b, c})
            if (child >= 0) height = std::max(height, heights_[static_cast<std::size_t>(child)] + 1);
        if (height > kMaxDepth) return kBroken;
        // heights_ and nodes_ grow together, so one index serves both.
        heights_.push_back(height);
        rule_.nodes_.push_back({op, value, a, b, c});
        return static_cast<int>(rule_.nodes_.size() - 1);
    }

    int conditional(int depth) {
        if (depth > kMaxDepth) return kBroken;
        const int test = binary(0, depth);
        // Without a "?" the test is the whole expression, and a failure passes through unchanged.
        if (test < 0 || !take("?")) return test;
        const int yes = conditional(depth + 1);
        if (yes < 0 || !take(":")) return kBroken;
        // Recursing here makes the operator group to the right: "n==1 ? 0 : n==2 ? 1 : 2" keeps
        // its second test inside the first one's else branch.
        const int no = conditional(depth + 1);
        if (no < 0) return kBroken;
        return add(Op::Conditional, test, yes, no);
    }

    // Operator levels, loosest first; within a level the longer token is tried first.
    int binary(int level, int depth) {
        static const std::vector<std::vector<std::pair<std::string_view, Op>>> kLevels = {
            {{"||", Op::Or}},
            {{"&&", Op::And}},
            {{"==", Op::Equal}, {"!=", Op::NotEqual}},
            {{"<=", Op::LessOrEqual}, {">=", Op::GreaterOrEqual}, {"<", Op::Less}, {">", Op::Greater}},
            {{"+", Op::Add}, {"-", Op::Subtract}},
            {{"*", Op::Multiply}, {"/", Op::Divide}, {"%", Op::Remainder}},
        };
        // Past the tightest level only operands remain. Each level reads its operands from the
        // next, so in "n%10==1" the remainder is built first and becomes a child of the
        // comparison.
        if (level == static_cast<int>(kLevels.size())) return unary(depth);
        int left = binary(level + 1, depth);
        while (left >= 0) {
            std::optional<Op> op;
            for (const auto& [token, code] : kLevels[static_cast<std::size_t>(level)]) {
                // "|" alone, "&" alone or "=" alone are no operators of the grammar.
                if (take(token)) {
                    // Trying "<=" before "<" matters: otherwise "n<=1" would stop at "<" and leave
                    // "=1", which is no operand.
                    op = code;
                    break;
                }
            }
            if (!op) break;
            const int right = binary(level + 1, depth);
            if (right < 0) return kBroken;
            // The result becomes the next left operand, so "n-2-1" means (n-2)-1.
            left = add(*op, left, right);
        }
        return left;
    }

    int unary(int depth) {
        if (depth > kMaxDepth) return kBroken;
        if (take("!")) {
            // Takes just the next operand, so "!n==0" reads as (!n)==0.
            const int operand = unary(depth + 1);
            return operand < 0 ? kBroken : add(Op::Not, operand);
        }
        if (take("(")) {
            // Brackets start again at the loosest level but add no node, so the height check in
            // add cannot see them; the depth count is what stops a long run of "(".
            const int inner = conditional(depth + 1);
            if (inner < 0 || !take(")")) return kBroken;
            return inner;
        }
        skip();
        if (pos_ < text_.size() && text_[pos_] == 'n') {
            ++pos_;
            return add(Op::Count);
        }
        if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
            unsigned long value = 0;
            while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
                value = value * 10 + static_cast<unsigned long>(text_[pos_++] - '0');
            return add(Op::Number, kNoNode, kNoNode, kNoNode, value);
        }
        return kBroken;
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
        case Op::Count: return n;
        case Op::Number: return e.value;
        case Op::Not: return !evaluate(e.a, n, fault);
        // Only the chosen branch is walked, so "n ? 10/n : 0" raises no fault at n = 0. Or and And
        // likewise skip a right side they do not need.
        case Op::Conditional: return evaluate(e.a, n, fault) ? evaluate(e.b, n, fault) : evaluate(e.c, n, fault);
        case Op::Or: return evaluate(e.a, n, fault) || evaluate(e.b, n, fault);
        case Op::And: return evaluate(e.a, n, fault) && evaluate(e.b, n, fault);
        default: break;
    }
    const unsigned long x = evaluate(e.a, n, fault), y = evaluate(e.b, n, fault);
    switch (e.op) {
        case Op::Equal: return x == y;
        case Op::NotEqual: return x != y;
        case Op::Less: return x < y;
        case Op::Greater: return x > y;
        case Op::LessOrEqual: return x <= y;
        case Op::GreaterOrEqual: return x >= y;
        case Op::Add: return x + y;
        // Unsigned, so it wraps below zero: at n = 1, "n-2" is the largest value and "n-2<5" is
        // false.
        case Op::Subtract: return x - y;
        case Op::Multiply: return x * y;
        case Op::Divide:
        case Op::Remainder:
            if (y == 0) {
                // The walk carries on with 0 as a placeholder; the flag tells Evaluate to drop the
                // result.
                fault = true;
                return 0;
            }
            return e.op == Op::Divide ? x / y : x % y;
        default: return 0;
    }
}

unsigned long PluralRule::Evaluate(unsigned long n) const {
    bool fault = false;
    const unsigned long form = evaluate(root_, n, fault);
    // A fault overrides whatever was computed: "1/0==0" would come out as 1, yet gives 0.
    return fault ? 0 : form;
}

}  // namespace platform
