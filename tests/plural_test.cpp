// A catalogue's plural rule: C's operators over n, and no rule deep enough to exhaust the stack.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/plural.h"

using namespace platform;

TEST(PluralRule, EvaluatesTheOperatorsAsCDoes) {
    struct Case {
        const char* rule;
        unsigned long n, want;
    };
    // Two rows traced: 111 ends in 1 but 111%100 is 11, so the first test fails, 1 is not in 2 to
    // 4, and the answer is 2; 174 ends in 4 and its 74 is at least 20, so the answer is 1. The
    // last two rows divide by zero, which C leaves undefined; here both must give 0.
    const Case cases[] = {
        {"n != 1", 1, 0},
        {"n != 1", 12, 1},
        {"n > 1", 0, 0},
        {"(n > 1)", 2, 1},
        {"0", 5, 0},
        {"n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2", 111, 2},
        {"n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2", 121, 0},
        {"n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2", 174, 1},
        {"n==1 ? 0 : n==2 ? 1 : (n>2 && n<7) ? 2 :(n>6 && n<11) ? 3 : 4", 9, 3},                     // Irish
        {"n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5", 102, 5},  // Arabic
        {"2 + 3 * 4", 0, 14},
        {"(2 + 3) * 4", 0, 20},
        {"10 - 2 - 3", 0, 5},
        {"n / 3", 10, 3},
        {"!n", 0, 1},
        {"!!n", 7, 1},
        {"n <= 2 || n >= 10", 5, 0},
        {"n < 2 ? 0 : n > 8 ? 2 : 1", 9, 2},
        {"1 ? 2 : 3 ? 4 : 5", 0, 2},
        {"0 ? 2 : 0 ? 4 : 5", 0, 5},
        {"n / 0", 5, 0},
        {"n % (n - n)", 5, 0},
    };
    for (const Case& c : cases) {
        const auto rule = PluralRule::Parse(c.rule);
        // ASSERT rather than EXPECT, since the next line dereferences the result; a rule that
        // fails to parse ends the test here.
        ASSERT_TRUE(rule) << c.rule;
        EXPECT_EQ(rule->Evaluate(c.n), c.want) << c.rule << " for n = " << c.n;
    }
}

TEST(PluralRule, RefusesWhatIsNoExpression) {
    // The brackets balance, so depth is the only ground for refusing this one.
    const std::string deep = std::string(500, '(') + "n" + std::string(500, ')');
    // Some of these are good C, such as -1 and n | 1, but lie outside the accepted grammar. "n)"
    // and "n 1" begin with a whole expression, so Parse must also refuse what is left over.
    for (const std::string& bad : {std::string(""), std::string("n !="), std::string("(n"), std::string("n)"),
                                   std::string("n ? 1"), std::string("x == 1"), std::string("n = 1"),
                                   std::string("n | 1"), std::string("-1"), std::string("n 1"), deep})
        EXPECT_FALSE(PluralRule::Parse(bad)) << bad.substr(0, 40);
}

// The evaluator recurses once a level of the expression's tree, so one depth limit holds for
// every operator, bracketed or not.
TEST(PluralRule, OneDepthLimitHoldsForEveryOperator) {
    // terms counts the operands, so the operator appears one time fewer: three terms of + give
    // n+n+n.
    auto chain = [](const std::string& op, int terms) {
        std::string s = "n";
        for (int i = 1; i < terms; ++i) s += op + "n";
        return s;
    };
    for (const std::string op : {"+", "-", "*", "/", "%", "<", ">", "<=", ">=", "==", "!=", "&&", "||"})
        EXPECT_FALSE(PluralRule::Parse(chain(op, 150001))) << "n" << op << "n...";
    EXPECT_FALSE(PluralRule::Parse(std::string(150000, '!') + "n"));
    EXPECT_FALSE(PluralRule::Parse(chain(" ? n : ", 150001)));
    // Long chains of a length real rules never reach still count as C does.
    const std::pair<std::string, unsigned long> within[] = {
        {chain("+", 40), 3 * 40}, {chain("||", 40), 1}, {chain(" ? 2 : ", 30), 2}, {std::string(40, '!') + "n", 1}};
    // With n = 3 the sum is 120, || yields 1 and not 3, the first condition already picks 2, and
    // an even number of ! turns 3 into 1.
    for (const auto& [rule, want] : within) {
        const auto parsed = PluralRule::Parse(rule);
        ASSERT_TRUE(parsed) << rule.substr(0, 40);
        EXPECT_EQ(parsed->Evaluate(3), want) << rule.substr(0, 40);
    }
}
