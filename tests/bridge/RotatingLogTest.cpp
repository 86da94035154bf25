// The bridge's log file on a Windows counter stays within two files of its limit and keeps the
// newest lines whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bridge/windows/RotatingLog.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RotatingLogFile : public testing::Test {
  protected:
    // The folder carries the running test's name, so tests running side by side do not share
    // files. SetUp also clears what an aborted run may have left.
    fs::path folder =
        fs::temp_directory_path() / (std::string("rotating-log-") +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::path log = folder / "bridge.log";
    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }
};

TEST(RotatingLogName, PreviousKeepsTheExtension) {
    EXPECT_EQ(previous_log("C:/Users/clerk/AppData/Local/Tavrin/bridge.log").filename(),
              "bridge.1.log");
    EXPECT_EQ(previous_log("/tmp/bridge").filename(), "bridge.1");
}

TEST_F(RotatingLogFile, AppendsToWhatIsThere) {
    std::ofstream(log, std::ios::binary) << "earlier\n";
    // The temporary is destroyed at the end of the statement, so the file is closed before it is
    // read.
    RotatingLog(log, 100).write("later");
    EXPECT_EQ(contents(log), "earlier\nlater\n");
    EXPECT_FALSE(fs::exists(previous_log(log)));
}

TEST_F(RotatingLogFile, TheLineThatWouldPassTheLimitBeginsANewFile) {
    RotatingLog out(log, 20);
    out.write("0123456789");  // 11 bytes
    out.write("abcdefgh");    // 20 bytes: at the limit, still one file
    EXPECT_EQ(contents(log), "0123456789\nabcdefgh\n");
    // "x" and its newline would make 22 bytes, over the limit of 20, so the full file moves aside
    // first.
    out.write("x");
    EXPECT_EQ(contents(log), "x\n");
    EXPECT_EQ(contents(previous_log(log)), "0123456789\nabcdefgh\n");
}

TEST_F(RotatingLogFile, NeverMoreThanTwoFilesOfTheLimit) {
    {
        RotatingLog out(log, 64);
        // Far more than two files of 64 bytes can hold, so older files must have been replaced
        // many times.
        for (int i = 0; i < 1000; ++i) {
            out.write("line " + std::to_string(i));
        }
    }
    EXPECT_LE(fs::file_size(log), 64u);
    EXPECT_LE(fs::file_size(previous_log(log)), 64u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 2);
    const std::string newest = contents(log);
    EXPECT_TRUE(newest.ends_with("line 999\n")) << newest;
    // The previous file ends just where the current one begins.
    const std::string first = newest.substr(0, newest.find('\n'));
    // The number follows the five characters of "line ". If the current file begins with line N,
    // the previous one must end with line N-1, so no line was lost in between.
    const int number = std::stoi(first.substr(5));
    EXPECT_TRUE(contents(previous_log(log)).ends_with("line " + std::to_string(number - 1) + "\n"));
}

TEST_F(RotatingLogFile, AResumedLogCountsWhatIsThere) {
    std::ofstream(log, std::ios::binary) << std::string(15, 'a') << '\n';
    // The 16 bytes found and the 11 new ones make 27, over 20. A log that counted from zero would
    // have appended here.
    RotatingLog(log, 20).write("0123456789");
    EXPECT_EQ(contents(log), "0123456789\n");
    EXPECT_EQ(contents(previous_log(log)), std::string(15, 'a') + "\n");
}

TEST_F(RotatingLogFile, ALineLongerThanTheLimitIsCut) {
    RotatingLog(log, 8).write("0123456789");
    // Seven characters and the newline make the 8 bytes allowed.
    EXPECT_EQ(contents(log), "0123456\n");
}

}  // namespace
}  // namespace bridge
