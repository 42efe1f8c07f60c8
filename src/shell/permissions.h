#pragma once
// What a page of the web view may capture: the microphone only, and only while the view shows the
// application's own server, after the user allowed it once in a dialog (the answer is remembered in
// the data directory). WebKit's requests carry no origin, so the view's current address decides.

#include <filesystem>
#include <string>
#include <string_view>

struct _WebKitWebView;  // NOLINT(bugprone-reserved-identifier): WebKit's own struct tag

namespace pitchwell::shell {

enum class MediaRequest { Microphone, Camera, Display, DeviceList };
enum class MicrophoneChoice { Unknown, Allowed, Denied };
enum class PermissionDecision { Allow, Deny, Ask };

// Scheme, host and port of two absolute addresses are the same (no port means the scheme's own).
bool same_origin(std::string_view a, std::string_view b);

// Only the microphone, only on the app's own pages; asked while no choice is remembered. The list
// of devices follows the microphone's remembered choice without asking.
PermissionDecision decide_media_permission(MediaRequest request, std::string_view view_uri,
                                           std::string_view app_uri, MicrophoneChoice remembered);

// The remembered answer: one word ("allow" or "deny") in a file of the data directory. Anything
// else, or no file, is no answer yet.
class MicrophoneChoiceFile {
  public:
    explicit MicrophoneChoiceFile(std::filesystem::path path) : path_(std::move(path)) {}
    MicrophoneChoice load() const;
    // A failed write is logged; the answer still holds for this request.
    void save(MicrophoneChoice choice) const;
    // The user switched singing off and on again: a remembered Deny is dropped, so the next
    // request asks again (true when there was one). A remembered Allow stays.
    bool forget_denial() const;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct MicrophoneDialogText {
    std::string title;
    std::string question;
    std::string allow;  // with a mnemonic
    std::string deny;
};

// In the interface language the page reports ("it", "pt"); English otherwise.
MicrophoneDialogText microphone_dialog_text(std::string_view language);

// The page's message that asks for the microphone dialog again.
inline constexpr std::string_view kAskMicrophoneAgain = "microphone-ask-again";

// Answers the view's permission requests as above, asking in a dialog over the view's window, and
// hears the page's request to ask again (the page is then reloaded). `choices` is copied.
void answer_media_permissions(_WebKitWebView* view, std::string app_uri,
                              const MicrophoneChoiceFile& choices);

}  // namespace pitchwell::shell
