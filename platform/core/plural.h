#pragma once
#include <optional>
#include <string_view>
#include <vector>

// The expression after "plural=" in a catalogue's Plural-Forms: C's conditional, logical,
// comparison and arithmetic operators over the unsigned n, as gettext reads it. A catalogue is
// outside input, so the rule is a tree the evaluator walks, never code that runs.
namespace platform {

class PluralRule {
public:
    // Empty when the text is no such expression, or nests deeper than any real rule.
    static std::optional<PluralRule> Parse(std::string_view expression);
    // The form for n; a division by zero gives 0.
    unsigned long Evaluate(unsigned long n) const;

private:
    enum class Op : char {
        Count,   // n
        Number,  // a constant, in value
        Conditional,
        Not,
        Or,
        And,
        Equal,
        NotEqual,
        Less,
        Greater,
        LessOrEqual,
        GreaterOrEqual,
        Add,
        Subtract,
        Multiply,
        Divide,
        Remainder,
    };
    static constexpr int kNoNode = -1;  // a child an operator does not have
    struct Node {
        Op op;
        unsigned long value = 0;
        int a = kNoNode, b = kNoNode, c = kNoNode;
    };
    std::vector<Node> nodes_;
    int root_ = kNoNode;
    unsigned long evaluate(int node, unsigned long n, bool& fault) const;
    friend class PluralParser;
};

}  // namespace platform
