// The operator's program on a real X display with a window manager: each test
// starts a private Xvfb display (its number chosen free by the server) and
// openbox on it, starts Veyra_Utility there, drives it with xdotool as an
// operator would and reads the X server's own view of the windows: stacking
// order, frame geometry and input focus. Every process a test starts is
// stopped when the test ends, also when it fails.
//
// Nothing here depends on where a control lies in a window: the program is
// driven by keyboard (its menu bar through Alt and the arrow keys, Ctrl+O to
// open a picture, Ctrl+N for a new image window or gauge, the first chooser
// of a tool window holding the keyboard when it opens). Every wait is on a
// condition (a window exists, is mapped, holds the focus, holds still) with
// limits generous enough for a machine that builds beside the test.

#include <gtest/gtest.h>

// After GoogleTest: Xlib defines macros (None, Bool, Status) that its headers
// use as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long the program may take to answer one step (start-up included).
constexpr milliseconds kStep(30000);
// How long a window must keep its frame to count as placed for good: a
// window manager that moves a window moves it well within this.
constexpr milliseconds kHoldStill(2000);

// A child process with its own environment; stopped (TERM, then KILL) and
// reaped when the object goes, and sent TERM by the system should the test
// process end first.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& cwd = {},
          int keepFd = -1)
    {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            // Ends with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(126);
            if (keepFd >= 0 && keepFd != 3) {
                dup2(keepFd, 3);
                keepFd = 3;
            }
            for (int fd = keepFd >= 0 ? 4 : 3; fd < 1024; ++fd) close(fd);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            // Keep the child's chatter out of the test's output.
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return pid_ > 0; }
    // Whether it still runs; fills `status` once it has ended.
    bool Running()
    {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }
    // Waits up to `limit` for the end; false when it still runs.
    bool Wait(milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (Running()) {
            if (Clock::now() >= end) return false;
            poll(nullptr, 0, 10);
        }
        return true;
    }
    int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    void Stop()
    {
        if (!Running()) return;
        kill(pid_, SIGTERM);
        if (Wait(milliseconds(3000))) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, &status_, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// This process's environment without anything that names a display or a
// session, plus `extra`.
std::vector<std::string> Environment(const std::vector<std::string>& extra)
{
    static const char* const kDropped[] = {"DISPLAY=",         "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
                                           "XAUTHORITY=",      "XDG_RUNTIME_DIR=", "SESSION_MANAGER=",
                                           "DBUS_SESSION_BUS_ADDRESS=", "HOME=", "XDG_CONFIG_HOME=",
                                           "QT_QPA_PLATFORMTHEME=", "QT_STYLE_OVERRIDE="};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        bool dropped = false;
        for (const char* d : kDropped) dropped = dropped || std::strncmp(*e, d, std::strlen(d)) == 0;
        if (!dropped) env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    bool Inside(const Box& area) const
    {
        return x >= area.x && y >= area.y && x + width <= area.x + area.width && y + height <= area.y + area.height;
    }
    bool Overlaps(const Box& o) const
    {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
};

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << b.width << "x" << b.height << "+" << b.x << "+" << b.y;
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/veyra-desktop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);

        // The server picks a free display number and writes it to the pipe.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                                     "-noreset"},
            Environment({}), fs::path(), fds[1]);
        close(fds[1]);
        std::string number;
        const auto end = Clock::now() + kStep;
        while (number.find('\n') == std::string::npos && Clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[32];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb gave no display number";
        display_ = ":" + number.substr(0, number.find('\n'));
        // Windows come and go while the test reads them: a request about one
        // that has gone fails, and the reader sees the failure.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        x_ = XOpenDisplay(display_.c_str());
        ASSERT_NE(x_, nullptr) << "cannot open " << display_;
        root_ = DefaultRootWindow(x_);
        XSelectInput(x_, root_, SubstructureNotifyMask | PropertyChangeMask);

        wm_ = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"}, Session(), dir_);
        ASSERT_TRUE(WaitFor([&] { return Atom32(root_, "_NET_SUPPORTING_WM_CHECK").has_value(); }, kStep))
            << "openbox did not start on " << display_;

        program_ = std::make_unique<Child>(std::vector<std::string>{VY_UTILITY_PROGRAM},
                                           Session({"QT_QPA_PLATFORM=xcb"}), dir_);
        main_ = WaitForWindow("Veyra Utility");
        image0_ = WaitForWindow("Image Form No. 0");
        ASSERT_NE(main_, 0u) << "the main window did not show";
        ASSERT_NE(image0_, 0u) << "Image Form No. 0 did not show";
    }

    void TearDown() override
    {
        program_.reset();
        wm_.reset();
        if (x_ != nullptr) XCloseDisplay(x_);
        x_ = nullptr;
        xvfb_.reset();
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }

    // The environment of a process on the test's display.
    std::vector<std::string> Session(std::vector<std::string> extra = {}) const
    {
        extra.push_back("DISPLAY=" + display_);
        extra.push_back("HOME=" + dir_.string());
        extra.push_back("XDG_CONFIG_HOME=" + (dir_ / "config").string());
        extra.push_back("XDG_RUNTIME_DIR=" + (dir_ / "runtime").string());
        return Environment(extra);
    }

    // ---- waiting on the server

    // Runs until `done` holds or `limit` passes, looking again after every
    // batch of events from the server (and at least every 50 ms).
    bool WaitFor(const std::function<bool()>& done, milliseconds limit)
    {
        const auto end = Clock::now() + limit;
        while (!HasFatalFailure()) {
            while (XPending(x_) > 0) {
                XEvent event;
                XNextEvent(x_, &event);
            }
            if (done()) return true;
            if (Clock::now() >= end) return false;
            if (program_ != nullptr && !program_->Running()) return done();
            pollfd p{ConnectionNumber(x_), POLLIN, 0};
            poll(&p, 1, 50);
        }
        return false;
    }

    // ---- what the server knows

    // The items of property `name` of `w`, of `type`, as Xlib hands them
    // out (a long per 32-bit item, a byte per 8-bit one); at most `length`
    // 32-bit units are read. Empty when `w` has no such property.
    template <class Item>
    std::vector<Item> Property(Window w, const char* name, Atom type, long length)
    {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<Item> items;
        if (XGetWindowProperty(x_, w, XInternAtom(x_, name, False), 0, length, False, type, &actual, &format, &count,
                               &after, &data) == Success &&
            data != nullptr) {
            const auto* first = reinterpret_cast<const Item*>(data);
            items.assign(first, first + count);
        }
        if (data != nullptr) XFree(data);
        return items;
    }

    std::optional<unsigned long> Atom32(Window w, const char* name)
    {
        const std::vector<unsigned long> values = Property<unsigned long>(w, name, AnyPropertyType, 1);
        if (values.empty()) return std::nullopt;
        return values.front();
    }

    std::vector<Window> Clients() { return Property<Window>(root_, "_NET_CLIENT_LIST", XA_WINDOW, 1024); }

    std::string Title(Window w)
    {
        const std::vector<char> text =
            Property<char>(w, "_NET_WM_NAME", XInternAtom(x_, "UTF8_STRING", False), 1024);
        return std::string(text.begin(), text.end());
    }

    bool Viewable(Window w)
    {
        XWindowAttributes a;
        return XGetWindowAttributes(x_, w, &a) != 0 && a.map_state == IsViewable;
    }

    // The shown client window with this title, or 0.
    Window Find(const std::string& title)
    {
        for (Window w : Clients())
            if (Title(w) == title && Viewable(w)) return w;
        return 0;
    }

    Window WaitForWindow(const std::string& title, milliseconds limit = kStep)
    {
        Window found = 0;
        WaitFor([&] { return (found = Find(title)) != 0; }, limit);
        return found;
    }

    // The window manager's frame of a client: its ancestor just below the root.
    Window Frame(Window w)
    {
        while (true) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int n = 0;
            if (XQueryTree(x_, w, &root, &parent, &children, &n) == 0) return w;
            if (children != nullptr) XFree(children);
            if (parent == root || parent == 0) return w;
            w = parent;
        }
    }

    Box Geometry(Window w)
    {
        XWindowAttributes a;
        if (XGetWindowAttributes(x_, w, &a) == 0) return {};
        Window child = 0;
        int x = 0, y = 0;
        if (!XTranslateCoordinates(x_, w, root_, 0, 0, &x, &y, &child)) return {};
        return {x - a.border_width, y - a.border_width, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
    }

    Box Screen()
    {
        return {0, 0, DisplayWidth(x_, DefaultScreen(x_)), DisplayHeight(x_, DefaultScreen(x_))};
    }

    // The shown windows directly below the root, bottom to top, as the
    // server stacks them (pop-ups and tool tips, which bypass the window
    // manager, left out).
    std::vector<Window> Stacking()
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        std::vector<Window> shown;
        if (XQueryTree(x_, root_, &root, &parent, &children, &n) == 0) return shown;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(x_, children[i], &a) != 0 && a.map_state == IsViewable && !a.override_redirect &&
                a.c_class == InputOutput)
                shown.push_back(children[i]);
        }
        if (children != nullptr) XFree(children);
        return shown;
    }

    std::string DescribeStacking()
    {
        std::ostringstream out;
        out << "bottom to top:";
        const std::vector<Window> clients = Clients();
        for (Window frame : Stacking()) {
            std::string title = "?";
            for (Window c : clients)
                if (Frame(c) == frame) title = Title(c);
            out << " [" << title << " " << Geometry(frame) << "]";
        }
        return out.str();
    }

    // Whether the input focus lies in client `w` (the client or a window of
    // its own below it).
    bool Focused(Window w)
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(x_, &focus, &revert);
        if (focus == None || focus == PointerRoot) return false;
        return focus == w || Frame(focus) == Frame(w);
    }

    // Every frame `w` shows, from now until it has kept one for kHoldStill
    // (or `limit` passes): the last one is where it stays.
    std::vector<Box> FramesUntilStill(Window w, milliseconds limit = kStep)
    {
        std::vector<Box> seen;
        auto since = Clock::now();
        WaitFor(
            [&] {
                const Box frame = Geometry(Frame(w));
                if (seen.empty() || !(seen.back() == frame)) {
                    seen.push_back(frame);
                    since = Clock::now();
                }
                return Clock::now() - since >= kHoldStill;
            },
            limit);
        return seen;
    }

    // ---- the operator

    void Xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        Child tool(argv, Session());
        ASSERT_TRUE(tool.Started());
        ASSERT_TRUE(tool.Wait(kStep)) << "xdotool hangs";
        ASSERT_EQ(tool.ExitCode(), 0) << "xdotool failed";
    }

    // Brings `w` to the front with the keyboard in it.
    void Activate(Window w)
    {
        Xdotool({"windowactivate", std::to_string(w)});
        ASSERT_TRUE(WaitFor([&] { return Focused(w); }, kStep)) << Title(w) << " never took the focus";
    }

    // Keys once the focus is in `w`.
    void Keys(Window w, const std::vector<std::string>& keys)
    {
        ASSERT_TRUE(WaitFor([&] { return Focused(w); }, kStep)) << Title(w) << " never took the focus";
        std::vector<std::string> args = {"key", "--delay", "60"};
        args.insert(args.end(), keys.begin(), keys.end());
        Xdotool(args);
    }

    // Closes `w` as the title bar's close button does.
    void CloseByWindowManager(Window w)
    {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = w;
        close.xclient.message_type = XInternAtom(x_, "_NET_CLOSE_WINDOW", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = CurrentTime;
        close.xclient.data.l[1] = 2;
        XSendEvent(x_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &close);
        XFlush(x_);
    }

    // Opens `path` in the image window `w` through its open dialog (Ctrl+O).
    void OpenFile(Window w, const fs::path& path)
    {
        Activate(w);
        Keys(w, {"ctrl+o"});
        const Window dialog = WaitForWindow("Open");
        ASSERT_NE(dialog, 0u) << "Ctrl+O showed no open dialog";
        ASSERT_TRUE(WaitFor([&] { return Focused(dialog); }, kStep));
        Xdotool({"type", "--delay", "5", path.string()});
        Keys(dialog, {"Return"});
    }

    // Runs the main window's menu bar entry `index` (0 "Basic Processing",
    // 5 "Gauge/Measure") from the keyboard: Alt, then the arrow keys.
    void MainMenu(int index)
    {
        Activate(main_);
        std::vector<std::string> keys = {"alt"};
        for (int i = 0; i < index; ++i) keys.push_back("Right");
        keys.push_back("Return");
        Keys(main_, keys);
    }

    // The picture the gauge test measures: a dark block on light grey (PGM).
    fs::path WritePicture(const std::string& name)
    {
        const int w = 320, h = 240;
        std::string pixels(static_cast<size_t>(w * h), static_cast<char>(200));
        for (int y = 60; y < 180; ++y)
            for (int x = 80; x < 240; ++x) pixels[static_cast<size_t>(y * w + x)] = static_cast<char>(40);
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << "P5 " << w << " " << h << " 255\n" << pixels;
        return path;
    }

    fs::path dir_;
    std::string display_;
    Display* x_ = nullptr;
    Window root_ = 0;
    Window main_ = 0;
    Window image0_ = 0;
    std::unique_ptr<Child> xvfb_, wm_, program_;
};

TEST_F(DesktopTest, ABoxRaisedByAnUnreadableFileIsTheTopMostWindowAndTakesTheKeyboard)
{
    const fs::path text = dir_ / "x.bmp";
    std::ofstream(text) << "not a picture\n";
    OpenFile(image0_, text);
    const Window box = WaitForWindow("Error");
    ASSERT_NE(box, 0u) << "no box for the unreadable file";

    // Above every window of the program, the stay-on-top image window included.
    const bool onTop = WaitFor([&] { return !Stacking().empty() && Stacking().back() == Frame(box); }, kStep);
    EXPECT_TRUE(onTop) << DescribeStacking();
    EXPECT_TRUE(WaitFor([&] { return Focused(box); }, kStep)) << "the box has not the keyboard focus";
    const std::vector<Box> frames = FramesUntilStill(box);
    EXPECT_TRUE(frames.back().Inside(Screen())) << frames.back();
    // Enter reaches it and closes it.
    Xdotool({"key", "Return"});
    EXPECT_TRUE(WaitFor([&] { return Find("Error") == 0; }, kStep)) << "Enter did not close the box";
}

TEST_F(DesktopTest, GaugeSettingsGoNextToTheGaugeWindowInsideTheScreenAndNeverOverIt)
{
    const fs::path picture = WritePicture("g.pgm");
    OpenFile(image0_, picture);
    ASSERT_NE(WaitForWindow("Image Form No. 0:" + picture.string()), 0u) << "the picture did not open";

    MainMenu(5);  // "Gauge/Measure"
    const Window gauge = WaitForWindow("GaugeForm");
    ASSERT_NE(gauge, 0u) << "the gauge window did not show";
    // The source chooser holds the keyboard: choose the window, then a new
    // gauge (the type chooser starts on "Point").
    Activate(gauge);
    Keys(gauge, {"Down", "ctrl+n"});
    Window settings = WaitForWindow("GSettingForm");
    ASSERT_NE(settings, 0u) << "the gauge settings did not show";

    const Box screen = Screen();
    // Where the gauge window is put, then at the right edge of the screen,
    // where only its left has room.
    for (const bool atRightEdge : {false, true}) {
        if (atRightEdge) {
            CloseByWindowManager(settings);
            ASSERT_TRUE(WaitFor([&] { return Find("GSettingForm") == 0; }, kStep)) << "the settings did not close";
            const Box before = Geometry(Frame(gauge));
            Xdotool({"windowmove", std::to_string(gauge), std::to_string(screen.width - before.width), "140"});
            ASSERT_TRUE(WaitFor([&] { return Geometry(Frame(gauge)).x > before.x; }, kStep))
                << "the gauge window did not move";
            FramesUntilStill(gauge);
            Activate(gauge);
            Keys(gauge, {"ctrl+n"});
            // A window closed through the window manager shows again as a new X window.
            settings = WaitForWindow("GSettingForm");
            ASSERT_NE(settings, 0u) << "the settings did not show again";
        }
        const Box g = Geometry(Frame(gauge));
        const std::vector<Box> frames = FramesUntilStill(settings);
        const Box s = frames.back();
        const std::string where = std::string(atRightEdge ? "at the right edge" : "as placed") + ": settings " +
                                  ::testing::PrintToString(s) + ", gauge " + ::testing::PrintToString(g);
        EXPECT_TRUE(s.Inside(screen)) << where;
        EXPECT_FALSE(s.Overlaps(g)) << where;
        // Below when it fits there, else beside it, level with its top.
        if (g.y + g.height + s.height <= screen.height) {
            EXPECT_EQ(s.y, g.y + g.height) << where;
        } else if (!atRightEdge) {
            EXPECT_EQ(s.x, g.x + g.width) << where;
            EXPECT_EQ(s.y, g.y) << where;
        } else {
            EXPECT_EQ(s.x + s.width, g.x) << where;
            EXPECT_EQ(s.y, g.y) << where;
        }
        // No window manager moved it after it showed.
        for (const Box& f : frames) EXPECT_EQ(f, s) << where << ", seen " << f;
    }
}

TEST_F(DesktopTest, ANewImageWindowShowsWhereTheProgramPutsItAndStaysThere)
{
    // Window 1 comes and goes; each time it shows with its frame at
    // (550 + 40, 250 + 40) from the first moment on and keeps it, inside
    // the screen.
    const Box screen = Screen();
    for (int attempt = 0; attempt < 3; ++attempt) {
        Activate(main_);
        Keys(main_, {"ctrl+n"});
        const Window form = WaitForWindow("Image Form No. 1");
        ASSERT_NE(form, 0u) << "attempt " << attempt << ": Ctrl+N made no image window";
        const std::vector<Box> frames = FramesUntilStill(form);
        for (const Box& frame : frames) {
            EXPECT_EQ(frame.x, 590) << "attempt " << attempt << ": " << frame;
            EXPECT_EQ(frame.y, 290) << "attempt " << attempt << ": " << frame;
            EXPECT_TRUE(frame.Inside(screen)) << "attempt " << attempt << ": " << frame;
        }
        CloseByWindowManager(form);
        ASSERT_TRUE(WaitFor([&] { return Find("Image Form No. 1") == 0; }, kStep)) << "window 1 did not close";
    }
}

}  // namespace
