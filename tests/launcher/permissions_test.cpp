// What the web view may capture, and the remembered answer about the microphone.
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace shell = pitchwell::shell;

namespace fs = std::filesystem;
using shell::MediaRequest;
using shell::MicrophoneChoice;
using shell::PermissionDecision;

namespace {

// Includes the port, which is part of the origin; the path of the page shown does not matter, as
// the "/manual?x=1#top" case proves.
constexpr const char* kApp = "http://127.0.0.1:41234/";

// One decision: what is requested, the address of the page on show, the answer remembered so far,
// and the result expected from them.
struct Case {
    MediaRequest request;
    const char* shown;
    MicrophoneChoice remembered;
    PermissionDecision expected;
};

TEST(MediaPermission, OnlyTheMicrophoneOnTheAppsOwnPagesAsTheUserAnswered) {
    const Case cases[] = {
        // The app's pages: asked once, then as remembered.
        {MediaRequest::Microphone, "http://127.0.0.1:41234/", MicrophoneChoice::Unknown,
         PermissionDecision::Ask},
        {MediaRequest::Microphone, "http://127.0.0.1:41234/manual?x=1#top",
         MicrophoneChoice::Allowed, PermissionDecision::Allow},
        {MediaRequest::Microphone, "http://127.0.0.1:41234/", MicrophoneChoice::Denied,
         PermissionDecision::Deny},
        // The device list follows the microphone's answer but never asks by itself.
        {MediaRequest::DeviceList, "http://127.0.0.1:41234/", MicrophoneChoice::Unknown,
         PermissionDecision::Deny},
        {MediaRequest::DeviceList, "http://127.0.0.1:41234/", MicrophoneChoice::Allowed,
         PermissionDecision::Allow},
        // Never the camera or the screen, whatever was answered.
        {MediaRequest::Camera, "http://127.0.0.1:41234/", MicrophoneChoice::Allowed,
         PermissionDecision::Deny},
        {MediaRequest::Display, "http://127.0.0.1:41234/", MicrophoneChoice::Allowed,
         PermissionDecision::Deny},
        // Any other address: another port, host or scheme, a look-alike, nothing shown.
        {MediaRequest::Microphone, "http://127.0.0.1:41235/", MicrophoneChoice::Allowed,
         PermissionDecision::Deny},
        {MediaRequest::Microphone, "http://localhost:41234/", MicrophoneChoice::Allowed,
         PermissionDecision::Deny},
        {MediaRequest::Microphone, "https://127.0.0.1:41234/", MicrophoneChoice::Allowed,
         PermissionDecision::Deny},
        {MediaRequest::Microphone, "http://127.0.0.1:41234.evil.example/",
         MicrophoneChoice::Allowed, PermissionDecision::Deny},
        {MediaRequest::Microphone, "http://user@127.0.0.1.evil.example:41234/",
         MicrophoneChoice::Allowed, PermissionDecision::Deny},
        {MediaRequest::Microphone, "", MicrophoneChoice::Allowed, PermissionDecision::Deny},
        {MediaRequest::Microphone, "about:blank", MicrophoneChoice::Unknown,
         PermissionDecision::Deny},
    };
    for (const Case& c : cases) {
        // The enum values are printed as numbers in the failure message to tell cases with the
        // same address apart.
        EXPECT_EQ(shell::decide_media_permission(c.request, c.shown, kApp, c.remembered),
                  c.expected)
            << c.shown << " request " << static_cast<int>(c.request) << " remembered "
            << static_cast<int>(c.remembered);
    }
}

TEST(MediaPermission, SameOriginComparesSchemeHostAndPort) {
    // A missing port stands for the scheme's default, which is 80 for http, so these two match
    // although their paths differ.
    EXPECT_TRUE(shell::same_origin("http://example.org/a", "http://example.org:80/b"));
    EXPECT_FALSE(shell::same_origin("http://example.org/", "http://example.org:8080/"));
    // Text that does not parse has no origin and matches nothing, not even itself.
    EXPECT_FALSE(shell::same_origin("not a uri", "not a uri"));
}

// Gives each test a directory of its own under the system's temporary directory, with the test's
// name in the path to keep them apart, and removes it with its contents afterwards.
class MicrophoneChoiceFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("pitchwell-choice-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// Every step makes a new MicrophoneChoiceFile, so an answer can reach the next step just through
// the file and not through an object's memory.
TEST_F(MicrophoneChoiceFileTest, RemembersTheAnswerAcrossInstancesAndForgetsOnlyADenial) {
    const fs::path path = dir_ / "microphone-choice";
    // The file does not exist yet; that reads as Unknown and is not an error.
    EXPECT_EQ(shell::MicrophoneChoiceFile(path).load(), MicrophoneChoice::Unknown);
    shell::MicrophoneChoiceFile(path).save(MicrophoneChoice::Denied);
    EXPECT_EQ(shell::MicrophoneChoiceFile(path).load(), MicrophoneChoice::Denied);
    // Returns true because there was a denial to drop, after which the user can be asked again.
    EXPECT_TRUE(shell::MicrophoneChoiceFile(path).forget_denial());
    EXPECT_EQ(shell::MicrophoneChoiceFile(path).load(), MicrophoneChoice::Unknown);
    shell::MicrophoneChoiceFile(path).save(MicrophoneChoice::Allowed);
    // An allowed answer is left alone and the call returns false, so the load below still finds
    // it.
    EXPECT_FALSE(shell::MicrophoneChoiceFile(path).forget_denial());
    EXPECT_EQ(shell::MicrophoneChoiceFile(path).load(), MicrophoneChoice::Allowed);
}

TEST_F(MicrophoneChoiceFileTest, ReadsAnythingElseAsNoAnswer) {
    const fs::path path = dir_ / "microphone-choice";
    // Near misses in case or spelling count as no answer, as does an empty file, so damaged
    // content can neither grant nor refuse the microphone.
    for (const char* text : {"", "yes\n", "Allow\n", "allowed\n"}) {
        std::ofstream(path, std::ios::trunc) << text;
        EXPECT_EQ(shell::MicrophoneChoiceFile(path).load(), MicrophoneChoice::Unknown) << text;
    }
    // A directory where the file belongs: nothing is remembered, and nothing throws.
    fs::remove(path);
    // Works only once the file from the loop is gone, since a directory cannot be created over a
    // regular file.
    fs::create_directories(path);
    shell::MicrophoneChoiceFile(path).save(MicrophoneChoice::Allowed);
    EXPECT_EQ(shell::MicrophoneChoiceFile(path).load(), MicrophoneChoice::Unknown);
}

// The text is chosen by language code. An empty code and "de", which has no text of its own here,
// fall back to English.
TEST(MicrophoneDialog, SpeaksThePagesLanguage) {
    EXPECT_EQ(shell::microphone_dialog_text("en").question,
              "Pitchwell would like to use the microphone to hear you sing.");
    EXPECT_EQ(shell::microphone_dialog_text("").allow, "_Allow");
    EXPECT_EQ(shell::microphone_dialog_text("it").deny, "_Nega");
    EXPECT_EQ(shell::microphone_dialog_text("pt").title, "Microfone");
    EXPECT_EQ(shell::microphone_dialog_text("de").title, "Microphone");
}

}  // namespace
