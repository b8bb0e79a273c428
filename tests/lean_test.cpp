// Qt's lean start: the environment the font reader reads while Qt starts, and what Qt and the
// program find once it has.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProxyStyle>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "qt/qt_lean.h"

extern char** environ;

namespace {

std::vector<std::string> Environment() {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) entries.emplace_back(*e);
    return entries;
}

bool IsNotice(const std::string& entry) {
    return entry.starts_with("DESKTOP_STARTUP_ID=") || entry.starts_with("XDG_ACTIVATION_TOKEN=");
}

std::vector<std::string> Others(std::vector<std::string> entries) {
    std::erase_if(entries, IsNotice);
    return entries;
}

struct Notices {
    const char* name;
    const char* startupId;  // nullptr: not set
    const char* token;
};
void PrintTo(const Notices& n, std::ostream* os) { *os << n.name; }

class FontsAheadEnvironment : public testing::TestWithParam<Notices> {};

// Qt removes the launcher's notices while the fonts are read, which moves every later entry;
// nothing the reader looks for may come after them, and nothing else may change.
TEST_P(FontsAheadEnvironment, LauncherNoticesGoLastAndNothingElseMovesOrChanges) {
    const Notices& n = GetParam();
    unsetenv("DESKTOP_STARTUP_ID");
    unsetenv("XDG_ACTIVATION_TOKEN");
    if (n.startupId) setenv("DESKTOP_STARTUP_ID", n.startupId, 1);
    setenv("FONTCONFIG_FILE_KAVELO_TEST", "after the first notice", 1);
    if (n.token) setenv("XDG_ACTIVATION_TOKEN", n.token, 1);
    setenv("HOME_KAVELO_TEST", "after the second", 1);
    const auto before = Environment();

    { platform::qt::FontsAhead fonts; }  // not waited for: going, it waits

    const auto after = Environment();
    EXPECT_EQ(Others(after), Others(before));
    std::vector<std::string> last;
    if (n.startupId) last.push_back(std::string("DESKTOP_STARTUP_ID=") + n.startupId);
    if (n.token) last.push_back(std::string("XDG_ACTIVATION_TOKEN=") + n.token);
    ASSERT_GE(after.size(), last.size());
    EXPECT_EQ(std::vector<std::string>(after.end() - static_cast<std::ptrdiff_t>(last.size()), after.end()), last);

    unsetenv("DESKTOP_STARTUP_ID");
    unsetenv("XDG_ACTIVATION_TOKEN");
    unsetenv("FONTCONFIG_FILE_KAVELO_TEST");
    unsetenv("HOME_KAVELO_TEST");
}

INSTANTIATE_TEST_SUITE_P(Launchers, FontsAheadEnvironment,
                         testing::Values(Notices{"X11", "openbox/kavelo/1-0-host_TIME123", nullptr},
                                         Notices{"Wayland", nullptr, "sway-token-7"},
                                         Notices{"Both", "id 1", "token 2"},
                                         Notices{"None", nullptr, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct Variable {
    const char* name;
    const char* value;  // nullptr: not set
};

std::optional<std::string> Get(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// Qt starts with no input method and no session manager, and the program (and the copy New
// game starts) gets the environment it came with once Qt has started; the extension button's
// icon waits for its first drawing.
TEST(LeanApplication, StartsQtLeanThenGivesTheEnvironmentBack) {
    const Variable given[] = {{"QT_IM_MODULE", "ibus"}, {"SESSION_MANAGER", "local/host:@/tmp/.ICE-unix/1"}};
    for (const Variable& v : given) setenv(v.name, v.value, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    {
        platform::qt::LeanApplication app("lean_test");
        for (const Variable& v : given) EXPECT_EQ(Get(v.name), std::optional<std::string>(v.value)) << v.name;
        ASSERT_NE(QApplication::instance(), nullptr);
        EXPECT_NE(qobject_cast<QProxyStyle*>(QApplication::style()), nullptr);
    }
    EXPECT_EQ(QApplication::instance(), nullptr);
    for (const Variable& v : given) unsetenv(v.name);
    unsetenv("QT_QPA_PLATFORM");
}

}  // namespace
