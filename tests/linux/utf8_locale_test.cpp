// SPDX-License-Identifier: GPL-3.0-or-later
// The Linux program's locale fix: where the environment leaves the character
// type at the C locale, the C library reads UTF-8 for it afterwards; any
// other locale is left as the environment names it.
#include "linux/utf8_locale.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/pty.h"

namespace kelvor {
namespace {

// In a child: the environment set (NAME=value) or unset (NAME), the fix
// made, then the character set that the C library reads from the
// environment, as setlocale(LC_ALL, "") and the toolkit after it do, and
// what the messages' category reads: the child's exit code says which step
// failed, 0 when both are as expected.
int characterSetAfterTheFix(const std::vector<std::string>& environment, const char* characterSet,
                            const char* messages) {
    kelvor::testing::applyEnvironment(environment);
    gnulinux::useUtf8CharacterType();
    if (setlocale(LC_ALL, "") == nullptr) return 10;
    if (std::strcmp(nl_langinfo(CODESET), characterSet) != 0) return 11;
    const char* inForce = setlocale(LC_MESSAGES, nullptr);
    if (inForce == nullptr || std::strcmp(inForce, messages) != 0) return 12;
    return 0;
}

TEST(Utf8CharacterType, IsTakenWhereTheEnvironmentLeavesItAtC) {
    const struct {
        std::vector<std::string> environment;
        const char* characterSet;
        const char* messages;  // the other categories stay as named
    } cases[] = {
        {{"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"}, "UTF-8", "C"},
        {{"LANG=C", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"}, "UTF-8", "C"},
        {{"LANG=POSIX", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"}, "UTF-8", "C"},  // the C library names POSIX C
        {{"LANG", "LC_ALL=", "LC_CTYPE", "LC_MESSAGES"}, "UTF-8", "C"},       // LC_ALL empty: as if unset
        {{"LANG=ru_RU.UTF-8", "LC_ALL=C", "LC_CTYPE", "LC_MESSAGES"}, "UTF-8", "C.UTF-8"},
        {{"LANG", "LC_ALL=C", "LC_CTYPE=ru_RU.UTF-8", "LC_MESSAGES"}, "UTF-8", "C.UTF-8"},
        {{"LANG=ru_RU.UTF-8", "LC_ALL", "LC_CTYPE=C", "LC_MESSAGES"}, "UTF-8", "ru_RU.UTF-8"},
        {{"LANG=C", "LC_ALL", "LC_CTYPE=ru_RU.UTF-8", "LC_MESSAGES"}, "UTF-8", "C"},
        {{"LANG=ru_RU.UTF-8", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"}, "UTF-8", "ru_RU.UTF-8"},
    };
    if (newlocale(LC_ALL_MASK, "ru_RU.UTF-8", locale_t{}) == locale_t{})
        GTEST_SKIP() << "the ru_RU.UTF-8 locale is not installed (locales-all)";
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.environment));
        const pid_t child = fork();
        if (child == 0) _exit(characterSetAfterTheFix(c.environment, c.characterSet, c.messages));
        const int status = testing::waitForChild(child);
        ASSERT_TRUE(status != testing::ChildTimedOut && WIFEXITED(status)) << testing::describeStatus(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "step " << WEXITSTATUS(status);
    }
}

}  // namespace
}  // namespace kelvor
