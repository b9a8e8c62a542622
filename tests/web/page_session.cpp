/*
 * Runs the web page in a real browser through a separate driver process, which takes one JSON
 * command a line on its standard input and answers each with one JSON line. A PageSession method
 * builds its command with Command, hands it to the single shared Driver, which starts on first
 * use, and picks its result out of the Reply. Each call blocks until its answer is read, so
 * commands and answers stay in step. Commands name no session, so two sessions open at once could
 * not be told apart. A refusal, a timeout or a dead driver becomes a std::runtime_error that
 * carries the end of the driver's log.
 */
#include "page_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/x_session.h"

namespace web {
namespace {

// Longer than any wait of the driver's own, so that its reason arrives first.
const int kReplyTimeoutMs = 30000;
// Starting a browser takes a few seconds, Firefox's more.
const int kStartTimeoutMs = 60000;
// How long the Driver's destructor lets the process leave by itself before it kills the group.
const auto kExitTimeout = std::chrono::seconds(10);

// For settings the driver cannot start without: unset and empty are treated alike, and both throw.
std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        throw std::runtime_error(std::string(name) + " is not set; run the test through CTest");
    return value;
}

std::string OptionalSetting(const char* name, const char* otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

// Keeps the last 2000 bytes, where the cause of a failure tends to be: of 2500 bytes the first 500
// give way to "...". A file that cannot be opened gives an empty text, so this can be used while
// reporting another error.
std::string Tail(const std::string& path) {
    std::ifstream in(path);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const size_t kTail = 2000;
    return text.size() > kTail ? "..." + text.substr(text.size() - kTail) : text;
}

// Escapes only quotes and backslashes, so a"b becomes "a\"b". Other characters pass unchanged, and
// a line break would split the command, as the driver is sent one command a line.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Streams keep six significant digits and drop trailing zeros: 1.5 stays 1.5, and 1234.567 becomes
// 1234.57.
std::string Number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string Flag(bool value) { return value ? "true" : "false"; }

// A command to the driver: {"do":name, then each key with its value, already JSON}.
std::string Command(const char* name,
                    std::initializer_list<std::pair<const char*, std::string>> fields = {}) {
    // Values are pasted in as they stand, so text must go through Quoted first. KeyDown("Escape")
    // gives {"do":"key","key":"Escape","down":true}.
    std::string command = std::string("{\"do\":\"") + name + "\"";
    for (const auto& [key, value] : fields) command += std::string(",\"") + key + "\":" + value;
    return command + "}";
}

// Runs in the forked child: the driver reads `in` and answers on `out`, logs to `log`.
[[noreturn]] void ExecDriver(int in, int out, const std::string& log,
                             const std::vector<std::string>& args, const std::string& display) {
    setpgid(0, 0);  // its own group, so that the browser it starts can be ended with it
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The copies made by dup2 do not inherit close-on-exec, so the driver keeps exactly these
    // three while the original descriptors close at execv. Leaving by _exit skips the test
    // program's exit handlers and its copied stdio buffers.
    if (logFd < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(logFd, 2) < 0) _exit(127);
    // Only the display given, none inherited: headless Chromium finds no WebGL through an X
    // server's GLX.
    if (display.empty()) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", display.c_str(), 1);
    }
    // The pointers refer to the strings in args, which stay alive until execv replaces the
    // process.
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so the first argument must be a path to the program.
    execv(argv[0], argv.data());
    // Reached only if execv failed. Standard error is the log file by now, so the parent shows
    // this text through Tail.
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
}

// One answer of the driver: a flat JSON object of strings, numbers, booleans and nulls.
class Reply {
public:
    explicit Reply(std::string line) : line_(std::move(line)) {}

    // A reply without the key gives an empty text and so counts as a failure.
    bool Ok() const { return Raw("ok") == "true"; }
    // std::stod throws on an empty text and on null, so a value that may be null has to be tested
    // with IsNull first.
    double Number(const char* key) const { return std::stod(Raw(key)); }
    bool IsNull(const char* key) const { return Raw(key) == "null"; }
    // Drops the outer quotes and undoes the escapes: \n becomes a line break, and another escaped
    // character stands for itself, so \" gives a quote. An absent key gives an empty string.
    std::string String(const char* key) const {
        const std::string raw = Raw(key);
        std::string text;
        for (size_t i = 1; i + 1 < raw.size(); ++i) {
            const bool escaped = raw[i] == '\\' && i + 2 < raw.size();
            const char c = escaped ? raw[++i] : raw[i];
            text += escaped && c == 'n' ? '\n' : c;
        }
        return text;
    }
    // The answer of status and the waits for it.
    PageStatus AsStatus() const {
        PageStatus status{String("text"), std::nullopt};
        // The code has to arrive as a quoted string: String strips the first and last character,
        // so a bare 0 would come out empty and std::stoi would throw.
        if (!IsNull("exitCode")) status.exitCode = std::stoi(String("exitCode"));
        return status;
    }

private:
    // The opening quote keeps a key from matching the end of a longer one, such as text within
    // context.
    static std::string Key(const char* key) { return std::string("\"") + key + "\":"; }

    // The value's text as it stands in the line.
    std::string Raw(const char* key) const {
        // Searches the whole line, values included. Quotes inside a JSON string are escaped, so a
        // value that mentions a key does not match.
        const size_t at = line_.find(Key(key));
        if (at == std::string::npos) return "";
        size_t begin = at + Key(key).size(), end = begin;
        if (line_[begin] == '"') {
            // Steps over the character after a backslash, so an escaped quote does not end the
            // value. The result keeps both outer quotes, which String relies on.
            for (++end; end < line_.size() && line_[end] != '"'; ++end)
                if (line_[end] == '\\') ++end;
            return line_.substr(begin, end + 1 - begin);
        }
        while (end < line_.size() && line_[end] != ',' && line_[end] != '}') ++end;
        // Other values end at the next comma or brace, which is why a reply has to be flat.
        return line_.substr(begin, end - begin);
    }

    std::string line_;
};

// The driver and its browser, started for the first page and ended with the test program.
// Firefox draws WebGL only with a display, so it gets an X server of its own.
class Driver {
public:
    Driver() : logPath_(e2e::OutputDir() + "/driver.stderr") {
        const std::string kind = BrowserKind();
        const std::string webGl = OptionalSetting("MOUSEPICKING_WEBGL", "on");
        // Started before the fork because the child needs its display name. Otherwise x_ stays
        // null, and the empty name makes ExecDriver unset DISPLAY.
        if (kind == "firefox" && webGl == "on") x_ = std::make_unique<e2e::XvfbServer>();
        // Built before the fork, so that a missing setting throws in the test program and not in
        // the child.
        const std::vector<std::string> args = {
            Setting("MOUSEPICKING_NODE"), Setting("MOUSEPICKING_PAGE_DRIVER"), "--browser", kind,
            "--webgl", webGl};
        // A driver that has died must fail the test, not end it with a signal when it is
        // written to.
        signal(SIGPIPE, SIG_IGN);
        int toChild[2], fromChild[2];
        // Close-on-exec keeps the parent's ends out of the driver. If it held the write end of its
        // own input, closing that input here would never reach it as an end of file.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make pipes to the page driver");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("cannot fork the page driver");
        if (pid_ == 0)
            ExecDriver(toChild[0], fromChild[1], logPath_, args, x_ ? x_->DisplayName() : "");
        // The parent gives up the child's ends. With a write end of fromChild still open here, a
        // dead driver would never show as an end of file, only as a timeout.
        close(toChild[0]);
        close(fromChild[1]);
        toDriver_ = fdopen(toChild[1], "w");
        fromDriver_ = fdopen(fromChild[0], "r");
        // The driver speaks first: it sends one line unasked when the browser is up, and that line
        // carries the version.
        const Reply ready = Receive("starting " + kind, kStartTimeoutMs);
        if (!ready.Ok()) Fail("starting " + kind, ready.String("error"));
        version_ = ready.String("browser");
    }

    ~Driver() {
        // The driver closes the browser once its input ends.
        std::fclose(toDriver_);
        std::fclose(fromDriver_);
        const auto deadline = std::chrono::steady_clock::now() + kExitTimeout;
        // waitpid gives 0 only while the driver still runs; its pid or an error ends the loop.
        while (waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                // The negative id signals the whole group that setpgid made in the child, so the
                // browser goes with the driver. The wait after it collects the dead process.
                kill(-pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const std::string& Version() const { return version_; }

    Reply Send(const std::string& command) {
        std::fprintf(toDriver_, "%s\n", command.c_str());
        // A stream on a pipe is fully buffered, so without the flush the command could stay here
        // while both sides wait for each other.
        std::fflush(toDriver_);
        Reply reply = Receive(command, kReplyTimeoutMs);
        if (!reply.Ok()) Fail(command, reply.String("error"));
        return reply;
    }

private:
    Reply Receive(const std::string& what, int timeoutMs) {
        pollfd ready{fileno(fromDriver_), POLLIN, 0};
        // Replies are whole lines, so once one begins the rest follows without waiting.
        if (poll(&ready, 1, timeoutMs) <= 0)
            Fail(what, "no answer in " + std::to_string(timeoutMs) + " ms");
        std::string line;
        for (int c = std::fgetc(fromDriver_); c != EOF && c != '\n'; c = std::fgetc(fromDriver_))
            line += char(c);
        // When the driver exits, poll wakes for the closed pipe and the first read gives EOF, so
        // an empty line means that it has gone.
        if (line.empty()) Fail(what, "the driver ended");
        return Reply(line);
    }

    [[noreturn]] void Fail(const std::string& what, const std::string& reason) {
        throw std::runtime_error("page driver, " + what + ": " + reason + "\ndriver log " +
                                 logPath_ + ":\n" + Tail(logPath_));
    }

    std::string logPath_;
    // Destroyed after the destructor's body has run, so the X server outlives the browser that
    // draws on it.
    std::unique_ptr<e2e::XvfbServer> x_;
    pid_t pid_ = -1;
    std::FILE* toDriver_ = nullptr;
    std::FILE* fromDriver_ = nullptr;
    std::string version_;
};

// Starts the driver at the first call and ends it at program exit. If the start throws, the static
// stays unmade and the next call tries again.
Driver& TheDriver() {
    static Driver driver;
    return driver;
}

Reply Send(const std::string& command) { return TheDriver().Send(command); }

}  // namespace

// Does not throw when unset, unlike Setting, so that a test can check the path itself and say how
// to build the page.
std::string PagePath() {
    const char* path = std::getenv("MOUSEPICKING_WEB_PAGE");
    return path ? path : "";
}

// Starts the browser if no page has been opened yet, as the version comes with the driver's first
// line.
std::string BrowserVersion() { return TheDriver().Version(); }

// Reads only the environment. The Driver's constructor calls it, so it must not go through
// TheDriver, which is still being made at that point.
std::string BrowserKind() { return OptionalSetting("MOUSEPICKING_BROWSER", "chromium"); }

PageSession::PageSession(const View& view)
    : framePath_(e2e::OutputDir() + "/frame.rgba") {
    // Waits for a drawn frame only if the view asks for one and lacks nothing; otherwise opening
    // ends once the page is loaded.
    const bool untilFrame = view.firstFrame && view.lacking.empty();
    Send(Command("open", {{"page", Quoted(PagePath())},
                          {"width", std::to_string(view.viewportWidth)},
                          {"height", std::to_string(view.viewportHeight)},
                          {"dpr", Number(view.deviceScaleFactor)}, {"touch", Flag(view.touch)},
                          {"device", Quoted(view.device)}, {"lacking", Quoted(view.lacking)},
                          {"served", Flag(view.served)},
                          {"until", Quoted(untilFrame ? "frame" : "loaded")}}));
}

PageSession::~PageSession() {
    // An exception leaving a destructor would end the whole test program, so a failed close is
    // swallowed here.
    try {
        Send(Command("close"));
    } catch (const std::exception&) {
        // The case has failed already, or the next one's opening will say why.
    }
    std::remove(framePath_.c_str());
}

void PageSession::Place(int left, int top) {
    Send(Command("place", {{"left", std::to_string(left)}, {"top", std::to_string(top)}}));
}

void PageSession::Resize(int width, int height) {
    Send(Command("resize", {{"width", std::to_string(width)}, {"height", std::to_string(height)}}));
}

void PageSession::ResizeViewport(int width, int height) {
    Send(Command("viewport",
                 {{"width", std::to_string(width)}, {"height", std::to_string(height)}}));
}

// Takes fractions, unlike Place and Resize, and Number rounds them to six significant digits.
void PageSession::MoveTo(double x, double y) {
    Send(Command("move", {{"x", Number(x)}, {"y", Number(y)}}));
}

void PageSession::Leave() { Send(Command("leave")); }

void PageSession::Touch(double x, double y) {
    Send(Command("touch", {{"x", Number(x)}, {"y", Number(y)}}));
}

void PageSession::Drag(double x, double y) {
    Send(Command("drag", {{"x", Number(x)}, {"y", Number(y)}}));
}

void PageSession::Lift() { Send(Command("lift")); }

void PageSession::Press(const std::string& selector, bool touch) {
    // Quoted lets a selector hold double quotes of its own, as attribute selectors often do.
    Send(Command("press", {{"selector", Quoted(selector)}, {"touch", Flag(touch)}}));
}

// Shares the key command with KeyUp and differs only in the flag, so a press needs both calls.
void PageSession::KeyDown(const std::string& key) {
    Send(Command("key", {{"key", Quoted(key)}, {"down", Flag(true)}}));
}

void PageSession::KeyUp(const std::string& key) {
    Send(Command("key", {{"key", Quoted(key)}, {"down", Flag(false)}}));
}

pixels::Image PageSession::Pixels() {
    // The pixels travel through a file and the reply carries only their size, so the file is read
    // after the answer has come.
    const Reply reply = Send(Command("pixels", {{"file", Quoted(framePath_)}}));
    pixels::Image image{int(reply.Number("width")), int(reply.Number("height")), {}};
    std::ifstream in(framePath_, std::ios::binary);
    const std::vector<unsigned char> rgba{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    // Four bytes a pixel: a 600 by 600 canvas must give 1440000. The cast comes first so that the
    // product is computed in size_t.
    if (rgba.size() != size_t(image.width) * image.height * 4)
        throw std::runtime_error("pixels: the file holds " + std::to_string(rgba.size()) +
                                 " bytes");
    // Reorders the file's R, G, B, A bytes into one 0xAARRGGBB number: 11 22 33 FF becomes
    // 0xFF112233.
    for (size_t i = 0; i < rgba.size(); i += 4)
        image.pixels.push_back(uint32_t(rgba[i + 3]) << 24 | uint32_t(rgba[i]) << 16 |
                               uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
    return image;
}

int PageSession::Frames() { return int(Send(Command("frames")).Number("frames")); }

Pace PageSession::Ticks(int ms) {
    const Reply reply = Send(Command("ticks", {{"ms", std::to_string(ms)}}));
    return {int(reply.Number("ticks")), int(reply.Number("presented"))};
}

PageStatus PageSession::ReadStatus() { return Send(Command("status")).AsStatus(); }

// The driver does the waiting while this call blocks in Receive, which gives up after
// kReplyTimeoutMs.
PageStatus PageSession::WaitEnded() { return Send(Command("waitEnded")).AsStatus(); }

PageStatus PageSession::WaitStatus(const std::string& prefix) {
    return Send(Command("waitStatus", {{"prefix", Quoted(prefix)}})).AsStatus();
}

Canvas PageSession::ReadCanvas() {
    const Reply reply = Send(Command("canvas"));
    // Filled by position, so the order here must follow the order of Canvas's fields; the same
    // goes for ReadLayout.
    return {reply.Number("left"), reply.Number("top"), reply.Number("width"),
            reply.Number("height"), int(reply.Number("backingWidth")),
            int(reply.Number("backingHeight")), reply.String("context")};
}

Layout PageSession::ReadLayout() {
    const Reply reply = Send(Command("layout"));
    return {reply.Number("documentWidth"), reply.Number("documentHeight"),
            reply.Number("viewportWidth"), reply.Number("viewportHeight"),
            reply.Number("scrollX"), reply.Number("scrollY"),
            reply.Number("right"), reply.Number("bottom")};
}

std::string PageSession::Title() { return Send(Command("title")).String("title"); }

std::string PageSession::Renderer() {
    return Send(Command("renderer")).String("renderer");
}

Watched PageSession::ReadWatched() {
    const Reply reply = Send(Command("watched"));
    auto when = [&](const char* key) {
        // Null means that the moment has not come. It is tested first because Number would throw
        // on it.
        return reply.IsNull(key) ? std::nullopt : std::optional<double>(reply.Number(key));
    };
    return {int(reply.Number("webGlContexts")), when("webGlAskedMs"), when("compiledMs"),
            int(reply.Number("fetches"))};
}

// The log is one string whose line breaks come escaped, and String turns them back, so callers can
// split it into lines.
std::string PageSession::Log() { return Send(Command("log")).String("log"); }

std::string PageSession::Errors() { return Send(Command("errors")).String("errors"); }

std::string PageSession::Requests() { return Send(Command("requests")).String("paths"); }

void PageSession::LoseContext() { Send(Command("loseContext")); }

void PageSession::RestoreContext() { Send(Command("restoreContext")); }

}  // namespace web
