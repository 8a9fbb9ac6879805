// Where the settings file and the menu-started log go: beside the program
// when it may write there, else the user's XDG folders; and which logs of
// earlier runs are kept.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/log_location.h"
#include "core/settings_location.h"
#include "core/user_dirs.h"
#include "core_fixture.h"
#include "log/LogXML.h"

LogXML app_log{LogXML::Deferred{}};

namespace {

using core_test::ScratchDir;
namespace fs = std::filesystem;

TEST(UserDirs, XdgVariablesWhenAbsoluteElseHomeDefaults)
{
    struct Case {
        UserEnvironment environment;
        const char* config;
        const char* state;
    };
    const Case cases[] = {
        {{"/x/conf", "/x/state", "/home/u"}, "/x/conf/skarvel", "/x/state/skarvel"},
        {{"", "", "/home/u"}, "/home/u/.config/skarvel", "/home/u/.local/state/skarvel"},
        // The rules ignore a relative value: it would depend on the current folder.
        {{"conf", "state", "/home/u"}, "/home/u/.config/skarvel", "/home/u/.local/state/skarvel"},
        {{"", "", ""}, "", ""},
        {{"/x/conf", "", ""}, "/x/conf/skarvel", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(user_config_dir(c.environment), c.config) << c.environment.xdg_config_home;
        EXPECT_EQ(user_state_dir(c.environment), c.state) << c.environment.xdg_state_home;
    }
}

TEST(UserDirs, MadeWithParentsAndPrivate)
{
    ScratchDir scratch;
    const std::string folder = scratch.path() + "/a/b/skarvel";
    ASSERT_FALSE(make_user_directory(folder));
    ASSERT_TRUE(fs::is_directory(folder));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(make_user_directory(folder)) << "an existing folder is fine";

    const std::string blocked = scratch.write_file("file", "x") + "/skarvel";
    EXPECT_TRUE(make_user_directory(blocked)) << "a file where a folder should be";
}

TEST(SettingsLocation, BesideAWritableProgramElseTheConfigFolder)
{
    const UserEnvironment environment{"/x/conf", "", "/home/u"};
    const SettingsLocation beside = choose_settings_file("/opt/sk/Skarv.dat", true, environment);
    EXPECT_EQ(beside.path, "/opt/sk/Skarv.dat");
    EXPECT_EQ(beside.place, SettingsPlace::BesideProgram);

    const SettingsLocation installed = choose_settings_file("/usr/bin/Skarv.dat", false, environment);
    EXPECT_EQ(installed.path, "/x/conf/skarvel/Skarv.dat");
    EXPECT_EQ(installed.place, SettingsPlace::UserConfig);
    EXPECT_EQ(installed.folder, "/x/conf/skarvel");

    const SettingsLocation homeless = choose_settings_file("/usr/bin/Skarv.dat", false, UserEnvironment{});
    EXPECT_EQ(homeless.path, "/usr/bin/Skarv.dat") << "nowhere better: the run reports the file it cannot open";
}

TEST(SettingsLocation, WritableFolderKeepsTheFileBeside)
{
    ScratchDir scratch;
    EXPECT_TRUE(may_keep_settings_beside(scratch.path() + "/Skarv.dat"));
    EXPECT_FALSE(may_keep_settings_beside(scratch.path() + "/missing/Skarv.dat"));
}

TEST(LogLocation, CurrentFolderFromATerminalStateFolderFromTheMenu)
{
    ScratchDir scratch;
    const UserEnvironment environment{"", scratch.path() + "/state", "/nonexistent"};
    EXPECT_EQ(choose_run_log(false, environment).path, "Skarv.xml");
    EXPECT_FALSE(fs::exists(scratch.path() + "/state")) << "nothing made for a terminal run";

    const RunLogLocation menu = choose_run_log(true, environment);
    EXPECT_FALSE(menu.folder_error);
    EXPECT_EQ(menu.path, scratch.path() + "/state/skarvel/Skarv.xml");
    EXPECT_TRUE(fs::is_directory(scratch.path() + "/state/skarvel"));

    const std::string blocked = scratch.write_file("file", "x");
    const RunLogLocation unmade = choose_run_log(true, UserEnvironment{"", blocked, ""});
    EXPECT_TRUE(unmade.folder_error);
    EXPECT_EQ(unmade.path, "Skarv.xml") << "a log in the current folder beats none";
}

TEST(LogLocation, KeepsTheLastRunsLogs)
{
    ScratchDir scratch;
    const std::string log = scratch.path() + "/Skarv.xml";
    constexpr int kRuns = 7;
    constexpr int kKept = 3;
    for (int run = 1; run <= kRuns; ++run) {
        keep_recent_logs(log, kKept);
        scratch.write_file("Skarv.xml", "run " + std::to_string(run));
    }
    EXPECT_EQ(scratch.read_file("Skarv.xml"), "run 7");
    EXPECT_EQ(scratch.read_file("Skarv.1.xml"), "run 6");
    EXPECT_EQ(scratch.read_file("Skarv.2.xml"), "run 5");
    EXPECT_FALSE(fs::exists(scratch.path() + "/Skarv.3.xml"));
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.path()))
        ++files;
    EXPECT_EQ(files, kKept);
}

} // namespace
