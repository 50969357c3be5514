#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Command.h"
#include "FileCollector.h"
#include "ResultCodes.h"

namespace fs = std::filesystem;

namespace {

// a/x.txt, a/y.txt, b/x.txt under a fresh folder.
class FileCollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("arckit-collect-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        for (const char* name : {"a/x.txt", "a/y.txt", "b/x.txt"}) {
            fs::create_directories((root_ / name).parent_path());
            std::ofstream(root_ / name) << name;
        }
    }
    void TearDown() override { fs::remove_all(root_); }

    arc::TCollected Collect(std::vector<std::string> names, bool storeFolders = true) const {
        arc::TCommand command;
        command.directory = root_.string();
        command.names = std::move(names);
        command.storeFolders = storeFolders;
        return arc::CollectFiles(command, 0, 0);
    }

    static std::vector<std::string> Stored(const arc::TCollected& c) {
        std::vector<std::string> names;
        for (const auto& file : c.files) names.push_back(file.storedName);
        return names;
    }

    fs::path root_;
};

// A file reached twice goes in once, where it was first found; only a name given twice says so.
TEST_F(FileCollectorTest, AFileReachedTwiceIsAddedOnceWhereItWasFirstFound) {
    struct Case {
        std::vector<std::string> names;
        bool storeFolders;
        std::vector<std::string> stored;
        std::vector<std::string> noted;  // the names of "named twice" notes
        const char* xFrom;               // the folder the file stored as "x.txt" was read from, if any
    };
    const Case cases[] = {
        {{"a"}, true, {"a", "a/x.txt", "a/y.txt"}, {}, nullptr},
        {{"b", "a", "b"}, true, {"b", "b/x.txt", "a", "a/x.txt", "a/y.txt"}, {"b"}, nullptr},
        {{"a/y.txt", "a", "a/y.txt"}, true, {"a/y.txt", "a", "a/x.txt"}, {"a/y.txt"}, nullptr},
        // Without the folders in the names, b/x.txt would be stored as a/x.txt was: the first wins.
        {{"a", "b"}, false, {"x.txt", "y.txt"}, {}, "a"},
        {{"b/x.txt", "a/x.txt"}, false, {"x.txt"}, {"x.txt"}, "b"},
    };
    for (const Case& c : cases) {
        const std::string label = c.names.front() + (c.storeFolders ? "" : " -j");
        const arc::TCollected collected = Collect(c.names, c.storeFolders);
        EXPECT_EQ(Stored(collected), c.stored) << label;
        std::vector<std::string> noted;
        for (const auto& note : collected.notes)
            if (note.code == arc::kWarnAlreadyExist) noted.push_back(note.name);
        EXPECT_EQ(noted, c.noted) << label;
        for (const auto& file : collected.files) {
            if (file.isFolder) continue;
            const fs::path source(file.sourcePath);
            EXPECT_EQ(source.filename().string(), fs::path(file.storedName).filename().string()) << label;
            if (c.xFrom && file.storedName == "x.txt") {
                EXPECT_EQ(source.parent_path().filename().string(), c.xFrom) << label;
            }
        }
    }
}

}  // namespace
