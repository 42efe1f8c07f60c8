// A stand-in for pitchwell-server in the launcher's tests, chosen by PITCHWELL_TEST_SIDECAR:
//   serve (default)  serves DIST_DIR over HTTP on HOST:PORT and prints what the server prints
//   popups           the same, but "/" is a page asking for new windows and for printing
//   storage          the same, but "/" counts its loads in local storage and requests /starts/N
//   transfer         the same, but "/" is a page with a download link and a file input that
//                    requests /picked/NAME/CONTENT for the file chosen
//   microphone       the same, but "/" asks for the microphone, the camera and the screen and
//                    requests /WHAT/granted/… or /WHAT/refused/ERROR for each, then does the
//                    same from another address
// Every serving mode answers /download/NAME with a small CSV attachment named NAME, binds PORT (0:
// one the system picks) after PITCHWELL_TEST_SIDECAR_BIND_DELAY_MS (default 0) and prints the
// port it got, as the server does.
//   lines            writes the relay fixture (PITCHWELL_TEST_SIDECAR_LINES numbered lines) and
//                    exits
//   silent           never listens
//   exit             exits at once
//   fail             writes PITCHWELL_TEST_SIDECAR_REASON to standard error and exits with 1
//   foreign          stands for another user's process: binds PORT at once (SO_REUSEADDR, not
//                    listening) and says "bound", listens on SIGUSR1 and says "listening", then
//                    prints "connection" for each connection it accepts

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void write_lines() {
    const int count = std::atoi(env_or("PITCHWELL_TEST_SIDECAR_LINES", "0").c_str());
    std::fputs("plain out\n", stdout);
    std::fputs("plain err\n", stderr);
    std::fputs("  padded  \n", stdout);
    std::fputs("bad \xff\xfe bytes\n", stdout);
    std::fputs("carriage\r", stdout);
    for (int i = 0; i < count; ++i) std::fprintf(stdout, "line %d\n", i);
    std::fputs("no terminator", stdout);
}

// Three bands, each filling a third of the window, for a click to land on.
constexpr std::string_view kPopupPage = R"page(<!doctype html>
<html><head><title>Pitchwell</title><style>
  body { margin: 0; } a, button { display: block; width: 100vw; height: 33vh; margin: 0; border: 0; }
</style></head><body>
<a id="blank" href="https://example.invalid/target-blank" target="_blank">target _blank</a>
<button id="open" onclick="window.open('https://example.invalid/window-open')">window.open</button>
<button id="print" onclick="window.print()">print</button>
</body></html>
)page";

// Local storage kept across starts shows as /starts/1, /starts/2, … in the server's output.
constexpr std::string_view kStoragePage = R"page(<!doctype html>
<html><head><title>Pitchwell</title></head><body><script>
  const starts = Number(localStorage.getItem("pitchwell-test-starts") || 0) + 1;
  localStorage.setItem("pitchwell-test-starts", String(starts));
  fetch("/starts/" + starts);
</script></body></html>
)page";

// Halves of the window: a link to an attachment, a button opening the file input.
constexpr std::string_view kTransferPage = R"page(<!doctype html>
<html><head><title>Pitchwell</title><style>
  body { margin: 0; } a, button { display: block; width: 100vw; height: 50vh; margin: 0; border: 0; }
</style></head><body>
<a id="export" href="/download/pitchwell-test-results.csv" download="">export</a>
<button id="import" onclick="document.getElementById('file').click()">import</button>
<input id="file" type="file" accept=".json,application/json" hidden>
<script>
  const input = document.getElementById("file");
  input.addEventListener("change", async () => {
    const file = input.files[0];
    const text = (await file.text()).trim();
    fetch("/picked/" + encodeURIComponent(file.name) + "/" + encodeURIComponent(text));
  });
</script></body></html>
)page";

// In Italian, so the launcher's dialog speaks it. After a refused microphone the page asks the
// launcher, once, to forget the refusal; then it moves to another address (localhost, the same
// server) and asks there.
constexpr std::string_view kMicrophonePage = R"page(<!doctype html>
<html lang="it"><head><title>Pitchwell</title></head><body><script>
  const other = location.hostname !== "127.0.0.1";
  const report = (what) => fetch("/" + (other ? "other-" : "") + what);
  async function ask(what, request) {
    try {
      const stream = await request();
      const track = stream.getTracks()[0];
      await report(what + "/granted/" + track.kind + "/" + track.readyState);
      stream.getTracks().forEach((t) => t.stop());
      return true;
    } catch (error) {
      await report(what + "/refused/" + error.name);
      return false;
    }
  }
  const media = navigator.mediaDevices;
  (async () => {
    const heard = await ask("audio", () => media.getUserMedia({ audio: true }));
    if (other) return;
    await ask("video", () => media.getUserMedia({ video: true }));
    await ask("display", () => media.getDisplayMedia({ video: true }));
    // Refused: once, the page asks the launcher to forget that (which reloads it).
    if (!heard && !sessionStorage.getItem("asked-again")) {
      sessionStorage.setItem("asked-again", "1");
      window.webkit.messageHandlers.pitchwell.postMessage("microphone-ask-again");
      return;
    }
    location.href = "http://localhost:" + location.port + "/";
  })();
</script></body></html>
)page";

constexpr std::string_view kAttachment = "answeredAt,correct\r\n2026-01-31T14:05:09Z,true\r\n";

std::string_view content_type(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext == ".html") return "text/html";
    if (ext == ".js") return "text/javascript";
    if (ext == ".css") return "text/css";
    if (ext == ".png") return "image/png";
    if (ext == ".svg") return "image/svg+xml";
    if (ext == ".webmanifest") return "application/manifest+json";
    return "application/octet-stream";
}

void answer(int client, const fs::path& dist, std::string_view page) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    std::istringstream line(request);
    std::string method, target;
    line >> method >> target;
    if (method.empty()) {
        close(client);
        return;
    }
    std::string path = target.substr(0, target.find('?'));
    if (path == "/" || path.empty()) path = "/index.html";
    const fs::path file = dist / path.substr(1);
    std::string body, status = "200 OK";
    std::string headers = "Content-Type: " + std::string(content_type(file));
    if (!page.empty() && path == "/index.html") {
        body = page;
    } else if (path.starts_with("/download/")) {
        body = kAttachment;
        headers = "Content-Type: text/csv\r\nContent-Disposition: attachment; filename=\"" +
                  path.substr(10) + "\"";
    } else if (path.find("..") == std::string::npos && fs::is_regular_file(file)) {
        std::ostringstream bytes;
        bytes << std::ifstream(file, std::ios::binary).rdbuf();
        body = bytes.str();
    } else {
        status = "404 Not Found";
    }
    std::ostringstream head;
    head << "HTTP/1.1 " << status << "\r\n"
         << headers << "\r\nContent-Length: " << body.size() << "\r\nConnection: close\r\n\r\n";
    const std::string response = head.str() + (method == "HEAD" ? "" : body);
    for (std::size_t sent = 0; sent < response.size();) {
        const ssize_t n = write(client, response.data() + sent, response.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::printf("%s %s %.3s\n", method.c_str(), path.c_str(), status.c_str());
    std::fflush(stdout);
    close(client);
}

int serve(std::string_view page) {
    const std::string host = env_or("HOST", "127.0.0.1");
    const int port = std::atoi(env_or("PORT", "0").c_str());
    const fs::path dist = env_or("DIST_DIR", ".");
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    std::this_thread::sleep_for(std::chrono::milliseconds(
        std::atoi(env_or("PITCHWELL_TEST_SIDECAR_BIND_DELAY_MS", "0").c_str())));
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("test sidecar: cannot listen");
        return 1;
    }
    std::printf("listening on http://%s:%d/\n", host.c_str(), ntohs(address.sin_port));
    std::fflush(stdout);
    std::fputs("test sidecar: serving on standard error too\n", stderr);
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client >= 0) std::thread(answer, client, dist, page).detach();
    }
}

// Another user's process on the port: bound first, listening only once told (SIGUSR1), when the
// launcher's server has been spawned.
int foreign() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(env_or("PORT", "0").c_str())));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("foreign: cannot bind");
        return 1;
    }
    std::puts("bound");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&usr1, &signal);
    if (listen(listener, 64) != 0) {
        std::perror("foreign: cannot listen");
        return 1;
    }
    std::puts("listening");
    std::fflush(stdout);
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        std::puts("connection");
        std::fflush(stdout);
        close(client);
    }
}

}  // namespace

int main() {
    const std::string mode = env_or("PITCHWELL_TEST_SIDECAR", "serve");
    if (mode == "lines") {
        write_lines();
        return 0;
    }
    if (mode == "silent") {
        for (;;) pause();
    }
    if (mode == "exit") return 0;
    if (mode == "fail") {
        std::fprintf(stderr, "%s\n", env_or("PITCHWELL_TEST_SIDECAR_REASON", "").c_str());
        return 1;
    }
    if (mode == "foreign") return foreign();
    if (mode == "popups") return serve(kPopupPage);
    if (mode == "storage") return serve(kStoragePage);
    if (mode == "transfer") return serve(kTransferPage);
    if (mode == "microphone") return serve(kMicrophonePage);
    return serve("");
}
