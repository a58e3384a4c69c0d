#include "dfe/ProgramFolders.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/PastaDeTeste.h"

namespace fs = std::filesystem;

namespace {

// Expects a path without a trailing separator, since it would otherwise end in two.
std::string Slash(const fs::path& Path) {
    return Path.string() + "/";
}

// A package unpacked below a root (usr/bin beside usr/share/tarvix), a bin folder without that share
// folder, and a plain folder, as a portable copy would sit in.
class ProgramFoldersTest : public ::testing::Test {
protected:
    // Declared first because the paths below are built from it when the fixture is constructed.
    testsupport::PastaDeTeste Root{"program-folders"};
    fs::path PackageBin = Root.Caminho() / "usr" / "bin";
    fs::path PackageShare = Root.Caminho() / "usr" / "share" / "tarvix";
    fs::path LonelyBin = Root.Caminho() / "opt" / "bin";
    fs::path Portable = Root.Caminho() / "portable";
    fs::path Home = Root.Caminho() / "home";

    void SetUp() override {
        for (const fs::path& Folder : {PackageBin, PackageShare / "Schemas", LonelyBin, Portable, Home}) {
            fs::create_directories(Folder);
        }
    }
};

TEST_F(ProgramFoldersTest, WritableFolderKeepsEverythingBesideTheProgramAndAnInstallGoesToTheUser) {
    const fs::path Xdg = Root.Caminho() / "xdg";
    const fs::path HomeData = Home / ".local" / "share" / "tarvix";
    // A program in a bin folder with share/tarvix beside it counts as installed whatever the write
    // check says; elsewhere a writable folder means portable. Installed data goes to
    // XDG_DATA_HOME/tarvix, or to .local/share/tarvix under the home folder when the variable is
    // empty or relative. The read-only copy shows that the two results are independent: its data
    // moves to the user's folder while its shipped files stay beside the program.
    struct Case {
        const char* Name;
        fs::path Program;
        bool Writable;
        fs::path XdgDataHome;
        bool Installed;
        fs::path Data;
        fs::path Shipped;
    } Cases[] = {
        {"portable copy", Portable, true, Xdg, false, Portable, Portable},
        {"portable copy in a bin folder", LonelyBin, true, Xdg, false, LonelyBin, LonelyBin},
        {"read-only copy", Portable, false, Xdg, true, Xdg / "tarvix", Portable},
        {"package as a user", PackageBin, false, Xdg, true, Xdg / "tarvix", PackageShare},
        // Root may write /usr/bin; an installed program must still not.
        {"package as root", PackageBin, true, Xdg, true, Xdg / "tarvix", PackageShare},
        {"package, no XDG_DATA_HOME", PackageBin, false, {}, true, HomeData, PackageShare},
        {"package, relative XDG_DATA_HOME", PackageBin, false, "xdg", true, HomeData, PackageShare},
        {"program folder with a separator", Slash(PackageBin), false, Xdg, true, Xdg / "tarvix",
         PackageShare},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        fs::path Asked;
        const ProgramFolders Folders =
            DecideProgramFolders({C.Program, C.XdgDataHome, Home, [&](const fs::path& P) {
                                      Asked = P;
                                      return C.Writable;
                                  }});
        EXPECT_EQ(C.Installed, Folders.Installed);
        EXPECT_EQ(Slash(C.Data), Folders.Data);
        EXPECT_EQ(Slash(C.Shipped), Folders.Shipped);
        // Asked stays empty if the decision never consulted the write check, so the path is
        // compared only when the callback ran.
        if (!Asked.empty()) {
            EXPECT_EQ(fs::path(C.Program).lexically_normal(), Asked);
        }
    }
}

// Root passes every permission check, so when the tests run as root (as in CI) the check runs in a
// child that has become the unprivileged user "nobody". Exit code 77 = could not drop privileges.
template <typename Check>
int RunAsOrdinaryUser(Check Run) {
    // The child must leave through _exit. Returning would run the rest of the test program a
    // second time, and a normal exit would run the parent's exit handlers and flush its buffered
    // output again.
    const pid_t Child = fork();
    if (Child == 0) {
        // Groups go first and the user last, because after setuid the process no longer has the
        // right to change its groups. A process that is not root skips this and runs the check as
        // it is.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(77);
        }
        _exit(Run());
    }
    int Status = 0;
    waitpid(Child, &Status, 0);
    // A child ended by a signal has no exit code, so it gives -1, which matches none of the
    // expected results. Run itself must return a value from 0 to 255 other than 77.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

TEST_F(ProgramFoldersTest, ARealReadOnlyProgramFolderCountsAsInstalled) {
    const fs::path Xdg = Root.Caminho() / "xdg";
    const auto Installed = [&] {
        return DecideProgramFolders({Portable, Xdg, Home, FolderIsWritable}).Installed ? 1 : 0;
    };
    // Leaves 0755, so the unprivileged child can pass through the root folder to reach the ones
    // below it.
    fs::permissions(Root.Caminho(), fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);

    fs::permissions(Portable, fs::perms::all);
    const int Writable = RunAsOrdinaryUser(Installed);
    fs::permissions(Portable, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const int ReadOnly = RunAsOrdinaryUser(Installed);
    // Done before the skip or the checks, so no way out of the test leaves the folder read-only
    // for the clean-up.
    fs::permissions(Portable, fs::perms::owner_all);

    if (Writable == 77 || ReadOnly == 77) {
        GTEST_SKIP() << "cannot become an unprivileged user";
    }
    EXPECT_EQ(0, Writable);
    EXPECT_EQ(1, ReadOnly);
}

// A program that only links the library ships no schemas: they come from the library's data folders,
// the first that has them; its own win when it has them.
TEST_F(ProgramFoldersTest, ShippedFilesFallBackToTheLibrarysDataFolders) {
    const fs::path First = Root.Caminho() / "local" / "vorn";
    const fs::path Second = Root.Caminho() / "share" / "vorn";
    fs::create_directories(Second / "Schemas");
    std::ofstream(Second / "VornNFeServicos.ini") << "[NFe_AN_P]\n";
    // This folder comes first in the list but is empty, so the search must look for the wanted
    // file itself and not stop at the first folder that exists.
    fs::create_directories(First);
    const std::vector<fs::path> Data = {First, Second};
    const struct {
        fs::path Own;
        std::string Name;
        fs::path Expected;
    } Cases[] = {
        {PackageShare, "Schemas", PackageShare / "Schemas"},
        {Portable, "Schemas", Second / "Schemas"},
        {Portable, "VornNFeServicos.ini", Second / "VornNFeServicos.ini"},
        {Portable, "Missing.ini", Portable / "Missing.ini"},
    };
    // Each case runs with and without the trailing separator and must give the same path. A name
    // found nowhere, such as Missing.ini, yields the path beside the program although nothing is
    // there.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Own.string() + " " + Case.Name);
        EXPECT_EQ(FindShipped(Slash(Case.Own), Case.Name, Data), Case.Expected.string());
        EXPECT_EQ(FindShipped(Case.Own.string(), Case.Name, Data), Case.Expected.string());
    }
    fs::create_directories(First / "Schemas");
    // The same query found the second folder a moment ago, so this shows both that list order
    // decides and that the disk is examined again on each call.
    EXPECT_EQ(FindShipped(Slash(Portable), "Schemas", Data), (First / "Schemas").string());
}

TEST(LibraryDataFoldersTest, FollowTheSystemsDataFoldersThenTheInstallPrefix) {
    const char* Saved = std::getenv("XDG_DATA_DIRS");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards Saved only
    // tells whether the variable was set at all.
    const std::string Before = Saved ? Saved : "";
    ::setenv("XDG_DATA_DIRS", "/opt/a:relative:/opt/b/", 1);
    const std::vector<fs::path> Folders = LibraryDataFolders();
    // Two of the three entries come from the variable: the relative one is dropped and the
    // trailing slash of /opt/b/ makes no difference. The third is the install prefix, which
    // depends on the build, so only its last part is compared.
    ASSERT_EQ(Folders.size(), 3u);
    EXPECT_EQ(Folders[0], fs::path("/opt/a/vorn"));
    EXPECT_EQ(Folders[1], fs::path("/opt/b/vorn"));
    EXPECT_EQ(Folders[2].filename(), "vorn");
    ::unsetenv("XDG_DATA_DIRS");
    // With the variable unset, the XDG default list applies, and that starts at /usr/local/share.
    EXPECT_EQ(LibraryDataFolders().front(), fs::path("/usr/local/share/vorn"));
    if (Saved)
        ::setenv("XDG_DATA_DIRS", Before.c_str(), 1);
}

TEST(CurrentProgramFoldersTest, ATestProgramInTheBuildTreeIsPortable) {
    const ProgramFolders Folders = CurrentProgramFolders();
    // Holds as long as the build folder is writable and is not a bin folder with share/tarvix
    // beside it.
    const std::string Beside = Slash(fs::read_symlink("/proc/self/exe").parent_path());
    EXPECT_FALSE(Folders.Installed);
    EXPECT_EQ(Beside, Folders.Data);
    EXPECT_EQ(Beside, Folders.Shipped);
}

}  // namespace
