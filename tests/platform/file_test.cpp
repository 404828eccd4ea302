// vy::ReplaceFile and vy::ReplacingFile: the failed writes of every writer
// of the kit, the chains of links they follow, the targets they refuse, and
// the streaming form's begin / append / commit / abandon.

#include "vyFile.h"

#include "write_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using writetest::Outcome;
using writetest::Reported;
using writetest::Writer;

const std::string kContent(5000, 'c');

std::string Read(const std::string& path)
{
    bool ok = false;
    return writetest::ReadFile(path, ok);
}

class ReplaceFileWrites : public testing::TestWithParam<writetest::Kind> {};

TEST_P(ReplaceFileWrites, FailedWriteKeepsTheOldFile)
{
    const std::vector<Writer> writers = {
        {"ReplaceFile", "old.txt",
         [](const std::string&, const std::string& path) {
             return Reported(vy::ReplaceFile(path.c_str(), kContent.data(), kContent.size()));
         }},
        {"ReplacingFile in pieces", "old.txt",
         [](const std::string&, const std::string& path) {
             vy::ReplacingFile file;
             bool ok = file.Begin(path.c_str());
             for (std::size_t at = 0; ok && at < kContent.size(); at += 1000)
                 ok = file.Append(kContent.data() + at, 1000);
             return Reported(ok && file.Commit());
         }},
    };
    writetest::ExpectKeepsOldFile(writers, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kinds, ReplaceFileWrites, testing::ValuesIn(writetest::kKinds), writetest::ParamName);

class ReplaceFile : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(scratch_.Path().empty()); }
    std::string Path(const std::string& name) const { return scratch_.Path() + "/" + name; }
    std::vector<std::string> Entries() const { return writetest::Entries(scratch_.Path()); }

    writetest::Scratch scratch_;
};

// Links are followed to the file at the end of the chain, each relative one
// against its own folder, and all of them stay.
TEST_F(ReplaceFile, FollowsAChainOfLinksAndKeepsThem)
{
    fs::create_directories(Path("a/b"));
    fs::create_directories(Path("c"));
    ASSERT_TRUE(writetest::WriteFile(Path("c/end.txt"), "old"));
    // first -> (absolute) a/b/second -> (relative to a/b) ../../c/third -> end.txt
    fs::create_symlink(Path("a/b/second"), Path("first"));
    fs::create_symlink("../../c/third", Path("a/b/second"));
    fs::create_symlink("end.txt", Path("c/third"));
    const std::vector<std::string> before = Entries();

    ASSERT_TRUE(vy::ReplaceFile(Path("first").c_str(), "new", 3));
    EXPECT_EQ(Read(Path("c/end.txt")), "new");
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(fs::read_symlink(Path("first")), Path("a/b/second"));

    // A link whose file does not exist yet: the file is made where it points.
    fs::create_symlink("c/made.txt", Path("dangling"));
    ASSERT_TRUE(vy::ReplaceFile(Path("dangling").c_str(), "made", 4));
    EXPECT_EQ(Read(Path("c/made.txt")), "made");
    EXPECT_TRUE(fs::is_symlink(Path("dangling")));
}

TEST_F(ReplaceFile, RefusesLoopsAndChainsLongerThanForty)
{
    fs::create_symlink("loop-b", Path("loop-a"));
    fs::create_symlink("loop-a", Path("loop-b"));
    EXPECT_FALSE(vy::ReplaceFile(Path("loop-a").c_str(), "x", 1));

    // link0 -> link1 -> ... -> linkN -> file.txt: N + 1 links in all.
    const auto chain = [&](int links) {
        const std::string prefix = "chain" + std::to_string(links) + "-";
        for (int i = 0; i < links; ++i)
            fs::create_symlink(i + 1 < links ? prefix + std::to_string(i + 1) : prefix + "file.txt",
                               Path(prefix + std::to_string(i)));
        return Path(prefix + "0");
    };
    const std::string forty = chain(40);
    const std::string fortyOne = chain(41);
    const std::vector<std::string> before = Entries();
    EXPECT_FALSE(vy::ReplaceFile(fortyOne.c_str(), "x", 1));
    EXPECT_EQ(Entries(), before);
    EXPECT_TRUE(vy::ReplaceFile(forty.c_str(), "x", 1));
    EXPECT_EQ(Read(Path("chain40-file.txt")), "x");
}

// Nothing that is not a regular file is opened or replaced, and nothing is
// made beside it.
TEST_F(ReplaceFile, RefusesTargetsThatAreNotRegularFiles)
{
    fs::create_directory(Path("folder"));
    fs::create_symlink("folder", Path("link-to-folder"));
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::vector<std::string> names = {"folder", "link-to-folder", "pipe", "socket", "folder/", "."};
    if (!writetest::MakeDevice(scratch_.Path()).empty()) {
        fs::create_symlink("device", Path("link-to-device"));
        names.insert(names.end(), {"device", "link-to-device"});
    }
    const std::vector<std::string> before = Entries();

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(vy::ReplaceFile(Path(name).c_str(), "x", 1));
        EXPECT_EQ(Entries(), before);
    }
    ::close(sock);

    EXPECT_FALSE(vy::ReplaceFile(nullptr, "x", 1));
    EXPECT_FALSE(vy::ReplaceFile("", "x", 1));
    EXPECT_FALSE(vy::ReplaceFile(Path("missing/x").c_str(), "x", 1));
    EXPECT_FALSE(vy::ReplaceFile(Path("name-ending-in-slash/").c_str(), "x", 1));
    EXPECT_EQ(Entries(), before);
}

// The new file's name does not grow from the target's: a 255-byte name, and
// a path of more than 4000 bytes, are written as any other.
TEST_F(ReplaceFile, LongestNamesAndLongPaths)
{
    const std::string longest(255, 'n');
    ASSERT_TRUE(writetest::WriteFile(Path(longest), "old"));
    ASSERT_TRUE(vy::ReplaceFile(Path(longest).c_str(), "new", 3));
    EXPECT_EQ(Read(Path(longest)), "new");

    // Folders of 200 bytes and one shorter to make 3900 bytes, then a
    // 189-byte name: 4090 bytes in all.
    std::string deep = scratch_.Path();
    while (deep.size() + 201 <= 3890)
        deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(3900 - deep.size() - 1, 'e');
    fs::create_directories(deep);
    const std::string file = deep + "/" + std::string(189, 'f');
    ASSERT_EQ(file.size(), 4090u);
    ASSERT_TRUE(vy::ReplaceFile(file.c_str(), "deep", 4));
    ASSERT_TRUE(vy::ReplaceFile(file.c_str(), "deeper", 6));
    EXPECT_EQ(Read(file), "deeper");
    EXPECT_EQ(fs::file_size(file), 6u);
}

TEST_F(ReplaceFile, EmptyContentMakesAnEmptyFile)
{
    ASSERT_TRUE(writetest::WriteFile(Path("f"), "old"));
    ASSERT_TRUE(vy::ReplaceFile(Path("f").c_str(), nullptr, 0));
    EXPECT_EQ(fs::file_size(Path("f")), 0u);
    EXPECT_FALSE(vy::ReplaceFile(Path("f").c_str(), nullptr, 1));
    EXPECT_EQ(Entries(), std::vector<std::string>{"f (file)"});
}

// Until Commit the new file is one short hidden name beside the target; an
// object that is destroyed, begun again or abandoned removes it and leaves
// the target as it was.
TEST_F(ReplaceFile, StreamingFormCommitsOrAbandons)
{
    ASSERT_TRUE(writetest::WriteFile(Path("t"), "old"));
    const std::vector<std::string> before = Entries();
    {
        vy::ReplacingFile file;
        EXPECT_FALSE(file.Append("x", 1));  // nothing begun
        EXPECT_FALSE(file.Commit());
        ASSERT_TRUE(file.Begin(Path("t").c_str()));
        ASSERT_TRUE(file.Append("half", 4));
        const std::vector<std::string> during = Entries();
        ASSERT_EQ(during.size(), 2u);
        const std::string temporary = during[0];  // a hidden name sorts first
        EXPECT_EQ(temporary[0], '.');
        EXPECT_LE(temporary.size(), std::string("." + std::string(15, 'x') + " (file)").size()) << temporary;
        EXPECT_EQ(Read(Path("t")), "old");
    }
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(Read(Path("t")), "old");

    vy::ReplacingFile file;
    ASSERT_TRUE(file.Begin(Path("t").c_str()));
    ASSERT_TRUE(file.Append("first", 5));
    ASSERT_TRUE(file.Begin(Path("u").c_str()));  // abandons the first
    EXPECT_EQ(Entries().size(), 2u);
    file.Abandon();
    EXPECT_EQ(Entries(), before);
    EXPECT_FALSE(file.Commit());

    ASSERT_TRUE(file.Begin(Path("t").c_str()));
    ASSERT_TRUE(file.Append("new ", 4));
    ASSERT_TRUE(file.Append("content", 7));
    ASSERT_TRUE(file.Commit());
    EXPECT_FALSE(file.Commit());  // nothing is begun any more
    EXPECT_EQ(Read(Path("t")), "new content");
    EXPECT_EQ(Entries(), before);
}

}  // namespace
