// Folder probe and listing: which folders count as found, which entries are
// listed, and the byte order of the names.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vyFolder.h"

namespace {

namespace fs = std::filesystem;

class FolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "vyfolder-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& entry : fs::recursive_directory_iterator(root_, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }
    std::string Path(const std::string& name) const { return root_ + "/" + name; }
    void Touch(const std::string& name) const { std::ofstream(Path(name)) << "x"; }

    std::string root_;
};

TEST_F(FolderTest, ListsRegularFilesSortedByBytes)
{
    // Byte order: digits < upper case < '_' < lower case < UTF-8 lead bytes.
    const std::vector<std::string> files = {"b_0.png", "a_O.png", "B.bmp", "10.bmp", "9.bmp", "_.txt",
                                            "\xC3\xA4.png", "\xFF-not-utf8", " 1.bmp", ".hidden"};
    for (const std::string& name : files)
        Touch(name);
    fs::create_directory(Path("x.bmp"));  // a folder named like a picture
    Touch("x.bmp/inner.bmp");             // not listed: only the folder's own entries
    fs::create_symlink(Path("B.bmp"), Path("link.bmp"));
    fs::create_symlink(Path("gone.bmp"), Path("dangling.bmp"));
    fs::create_directory_symlink(Path("x.bmp"), Path("dirlink.bmp"));
    ASSERT_EQ(mkfifo(Path("pipe.bmp").c_str(), 0600), 0);

    std::vector<std::string> names = {"stale"};
    ASSERT_TRUE(vy::ListFolderFiles(root_, names));
    const std::vector<std::string> expected = {" 1.bmp", ".hidden", "10.bmp", "9.bmp", "B.bmp", "_.txt",
                                               "a_O.png", "b_0.png", "link.bmp", "\xC3\xA4.png", "\xFF-not-utf8"};
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(vy::IsReadableFolder(root_));

    // A trailing separator names the same folder.
    ASSERT_TRUE(vy::ListFolderFiles(root_ + "/", names));
    EXPECT_EQ(names, expected);
    // A link to a folder is a folder.
    ASSERT_TRUE(vy::ListFolderFiles(Path("dirlink.bmp"), names));
    EXPECT_EQ(names, std::vector<std::string>{"inner.bmp"});
}

TEST_F(FolderTest, EmptyFolderIsFoundWithNoNames)
{
    fs::create_directory(Path("empty"));
    fs::create_directory(Path("only-folders"));
    fs::create_directory(Path("only-folders/sub"));
    for (const char* folder : {"empty", "only-folders"}) {
        std::vector<std::string> names = {"stale"};
        EXPECT_TRUE(vy::ListFolderFiles(Path(folder), names)) << folder;
        EXPECT_TRUE(names.empty()) << folder;
        EXPECT_TRUE(vy::IsReadableFolder(Path(folder))) << folder;
    }
}

TEST_F(FolderTest, WhatIsNotAReadableFolderGivesFalseAndNoNames)
{
    Touch("file.bmp");
    const std::vector<std::string> notFolders = {
        "",                              // no name
        Path("missing"),                 // nothing there
        Path("file.bmp"),                // a file
        Path("file.bmp/"),               // a file with a separator
        Path("missing/deeper"),          // below a missing folder
        root_ + std::string("\0x", 2),   // an embedded NUL would name another folder
    };
    for (const std::string& folder : notFolders) {
        std::vector<std::string> names = {"stale"};
        EXPECT_FALSE(vy::ListFolderFiles(folder, names)) << folder;
        EXPECT_TRUE(names.empty()) << folder;
        EXPECT_FALSE(vy::IsReadableFolder(folder)) << folder;
    }
}

// Whether a folder can be listed by someone without rights to read it. As
// root, the check runs in a child that has dropped to the "nobody" user.
struct LockedResult {
    bool openListed = false;  // the control: a folder everyone may read
    bool lockedListed = true;
    bool lockedNamesEmpty = false;
    bool lockedReadable = true;
};

TEST_F(FolderTest, UnreadableFolderGivesFalse)
{
    fs::create_directory(Path("open"));
    Touch("open/a.bmp");
    fs::create_directory(Path("locked"));
    Touch("locked/a.bmp");
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(Path("open"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(Path("locked"), fs::perms::none);

    const auto check = [&] {
        LockedResult r;
        std::vector<std::string> names = {"stale"};
        r.openListed = vy::ListFolderFiles(Path("open"), names) && names == std::vector<std::string>{"a.bmp"};
        names = {"stale"};
        r.lockedListed = vy::ListFolderFiles(Path("locked"), names);
        r.lockedNamesEmpty = names.empty();
        r.lockedReadable = vy::IsReadableFolder(Path("locked"));
        return r;
    };

    LockedResult result;
    if (geteuid() != 0) {
        result = check();
    } else {
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(channel[0]);
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(2);
            const LockedResult r = check();
            _exit(write(channel[1], &r, sizeof r) == static_cast<ssize_t>(sizeof r) ? 0 : 3);
        }
        close(channel[1]);
        const ssize_t got = read(channel[0], &result, sizeof result);
        close(channel[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
        ASSERT_EQ(got, static_cast<ssize_t>(sizeof result));
    }
    EXPECT_TRUE(result.openListed);
    EXPECT_FALSE(result.lockedListed);
    EXPECT_TRUE(result.lockedNamesEmpty);
    EXPECT_FALSE(result.lockedReadable);
}

}  // namespace
