// Watches and drives a window through the X server, timing what a player would see.
//
//   xprobe waitmap NAME [TIMEOUT_MS] [settle]
//                                           prints "ready", then "mapped WID PID T_NS" once a
//                                           window titled NAME is viewable (T_NS: CLOCK_MONOTONIC);
//                                           with settle, then "complete T_NS": from when on the
//                                           window's pixels stayed the same for 500 ms
//   xprobe pairs WID PID ROUNDS            times card clicks and the turn-back of a non-matching pair
//   xprobe newgame WID NAME [TIMEOUT_MS]   presses Ctrl+N and times the new window titled NAME
//   xprobe solve WID PAIRS                 finds PAIRS pairs, then turns one more card
//   xprobe sound WID PID SILENCE_MS        first pair of a fresh game, then silence, then one more
//                                           card: prints each click's release time, the first
//                                           show's CPU, and CPU and wake-ups 2..5 s after a click
//
// The game's client area is 265x185 at the bottom of its window; card i (1..24) is 32x32 at
// client (16+40*((i-1)%6), 16+40*((i-1)/6)).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <sys/select.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kClientW = 265, kClientH = 185, kCard = 32, kCards = 24;
constexpr long kMismatchMs = 600;

std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}
double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }
void sleepUs(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    nanosleep(&ts, nullptr);
}

[[noreturn]] void die(const char* what) {
    std::fprintf(stderr, "xprobe: %s\n", what);
    std::exit(2);
}

// Windows come and go under us; a vanished one is not an error here.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

struct X {
    Display* d = nullptr;
    Window root = 0;
    Atom netName = 0, utf8 = 0, netPid = 0;

    X() {
        d = XOpenDisplay(nullptr);
        if (!d) die("cannot open the display");
        XSetErrorHandler(ignoreErrors);
        root = DefaultRootWindow(d);
        netName = XInternAtom(d, "_NET_WM_NAME", False);
        utf8 = XInternAtom(d, "UTF8_STRING", False);
        netPid = XInternAtom(d, "_NET_WM_PID", False);
        int ev, err, major, minor;
        if (!XTestQueryExtension(d, &ev, &err, &major, &minor)) die("no XTEST extension");
    }
    ~X() { XCloseDisplay(d); }

    std::string name(Window w) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
            data && type == utf8) {
            out.assign(reinterpret_cast<char*>(data), n);
        } else {
            char* plain = nullptr;
            if (XFetchName(d, w, &plain) && plain) {
                out = plain;
                XFree(plain);
            }
        }
        if (data) XFree(data);
        return out;
    }

    long pid(Window w) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        long out = 0;
        if (XGetWindowProperty(d, w, netPid, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
            data && n == 1)
            out = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return out;
    }

    bool viewable(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
    }

    // Every window we watch: top-levels and what the window manager has reparented into its frames.
    void watch(Window w) { XSelectInput(d, w, StructureNotifyMask | PropertyChangeMask | SubstructureNotifyMask); }

    void children(Window w, std::vector<Window>& out) {
        Window r, p, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &r, &p, &kids, &n)) return;
        out.insert(out.end(), kids, kids + n);
        if (kids) XFree(kids);
    }

    // Blocks until a window titled `title` is viewable, one not of process exceptPid: the server
    // hands a new client the window ids of one that just left.
    std::optional<Window> waitMapped(const std::string& title, long exceptPid, long timeoutMs,
                                     void (*ready)() = nullptr) {
        XSelectInput(d, root, SubstructureNotifyMask);
        std::set<Window> seen;
        std::vector<Window> level;
        children(root, level);
        for (Window top : level) {
            std::vector<Window> inner;
            children(top, inner);
            for (Window w : inner) seen.insert(w);
            seen.insert(top);
        }
        for (Window w : seen) watch(w);
        XSync(d, False);
        if (ready) ready();
        auto match = [&](Window w) {
            return viewable(w) && name(w) == title && (exceptPid == 0 || pid(w) != exceptPid);
        };
        for (Window w : seen)
            if (match(w)) return w;

        const std::int64_t deadline = nowNs() + std::int64_t{timeoutMs} * 1000000;
        const int fd = ConnectionNumber(d);
        for (;;) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                Window w = 0;
                switch (e.type) {
                    case CreateNotify:
                        w = e.xcreatewindow.window;
                        if (seen.insert(w).second) watch(w);
                        break;
                    case ReparentNotify:
                        w = e.xreparent.window;
                        if (seen.insert(w).second) watch(w);
                        break;
                    case MapNotify: w = e.xmap.window; break;
                    case PropertyNotify: w = e.xproperty.window; break;
                    default: break;
                }
                if (!w) continue;
                if (match(w)) return w;
                // A frame mapping makes its client viewable.
                if (e.type == MapNotify) {
                    std::vector<Window> inner;
                    children(w, inner);
                    for (Window c : inner) {
                        if (seen.insert(c).second) watch(c);
                        if (match(c)) return c;
                    }
                }
            }
            const std::int64_t left = deadline - nowNs();
            if (left <= 0) return std::nullopt;
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(fd, &fds);
            timeval tv{static_cast<time_t>(left / 1000000000), static_cast<suseconds_t>(left % 1000000000 / 1000)};
            select(fd + 1, &fds, nullptr, nullptr, &tv);
        }
    }
};

// Pixels of a rectangle of a window, comparable with ==.
using Pixels = std::vector<unsigned long>;

Pixels grab(X& x, Window w, int left, int top, int width, int height) {
    XImage* img = XGetImage(x.d, w, left, top, width, height, AllPlanes, ZPixmap);
    if (!img) return {};
    Pixels out;
    out.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int xx = 0; xx < width; ++xx) out.push_back(XGetPixel(img, xx, y));
    XDestroyImage(img);
    return out;
}

bool uniform(const Pixels& p) {
    return p.empty() || std::all_of(p.begin(), p.end(), [&](auto v) { return v == p[0]; });
}

struct Board {
    X& x;
    Window w;
    int top = 0;  // the client area's offset in the window

    Board(X& xx, Window ww) : x(xx), w(ww) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(x.d, w, &a)) die("the window is gone");
        if (a.width != kClientW) std::fprintf(stderr, "xprobe: window is %d wide, expected %d\n", a.width, kClientW);
        top = a.height - kClientH;
    }
    int cardX(int i) const { return 16 + 40 * ((i - 1) % 6); }
    int cardY(int i) const { return top + 16 + 40 * ((i - 1) / 6); }
    Pixels card(int i) { return grab(x, w, cardX(i), cardY(i), kCard, kCard); }

    // Returns the time the button went up, once the server has it.
    std::int64_t click(int i) {
        int rx = 0, ry = 0;
        Window child;
        XTranslateCoordinates(x.d, w, x.root, cardX(i) + kCard / 2, cardY(i) + kCard / 2, &rx, &ry, &child);
        XTestFakeMotionEvent(x.d, -1, rx, ry, CurrentTime);
        XTestFakeButtonEvent(x.d, 1, True, CurrentTime);
        XTestFakeButtonEvent(x.d, 1, False, CurrentTime);
        XSync(x.d, False);
        return nowNs();
    }

    // Polls until pred holds; returns when it was first seen, or nullopt at the deadline.
    template <class Pred>
    std::optional<std::int64_t> until(Pred pred, long timeoutMs) {
        const std::int64_t deadline = nowNs() + std::int64_t{timeoutMs} * 1000000;
        for (;;) {
            if (pred()) return nowNs();
            if (nowNs() > deadline) return std::nullopt;
            sleepUs(200);
        }
    }

    // The card backs, once the first frame has settled.
    Pixels settledBack() {
        Pixels last;
        for (int tries = 0; tries < 200; ++tries) {
            Pixels now = card(1);
            if (!uniform(now) && now == last) return now;
            last = std::move(now);
            sleepUs(20000);
        }
        die("the cards never appeared");
    }
};

double cpuMs(clockid_t clock) {
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return -1;
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Times each thread of pid has been scheduled in, from /proc: a thread that woke up and ran once.
using Slices = std::map<std::string, long long>;

Slices readSlices(pid_t pid) {
    Slices out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) die("cannot list the game's threads");
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::FILE* f = std::fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (!f) continue;
        long long run = 0, wait = 0, slices = 0;
        if (std::fscanf(f, "%lld %lld %lld", &run, &wait, &slices) == 3) out[e->d_name] = slices;
        std::fclose(f);
    }
    closedir(d);
    return out;
}

// Wake-ups between two readings; a thread that ended in between is missed, a new one counts whole.
long long wakeupsSince(const Slices& a, const Slices& b) {
    long long n = 0;
    for (const auto& [tid, now] : b) {
        auto it = a.find(tid);
        n += now - (it == a.end() ? 0 : it->second);
    }
    return n;
}

// The whole window's pixels, byte for byte, as the screen shows them now; empty if it is gone.
std::vector<char> windowPixels(X& x, Window w) {
    Window root;
    int gx, gy;
    unsigned int width, height, border, depth;
    if (!XGetGeometry(x.d, w, &root, &gx, &gy, &width, &height, &border, &depth)) return {};
    XImage* img = XGetImage(x.d, w, 0, 0, width, height, AllPlanes, ZPixmap);
    if (!img) return {};
    std::vector<char> out(img->data, img->data + static_cast<std::size_t>(img->bytes_per_line) * img->height);
    out.insert(out.end(), reinterpret_cast<const char*>(&width), reinterpret_cast<const char*>(&width + 1));
    XDestroyImage(img);
    return out;
}

// The first moment after which the window's pixels stayed unchanged for quietMs: when the
// last change was first seen. The screen is read every millisecond or so.
std::optional<std::int64_t> settled(X& x, Window w, long quietMs, long timeoutMs) {
    const std::int64_t deadline = nowNs() + std::int64_t{timeoutMs} * 1000000;
    std::vector<char> last;
    std::int64_t since = nowNs();
    for (;;) {
        std::vector<char> now = windowPixels(x, w);
        const std::int64_t t = nowNs();
        if (now != last) {
            last = std::move(now);
            since = t;
        } else if (t - since >= std::int64_t{quietMs} * 1000000) {
            return since;
        }
        if (t > deadline) return std::nullopt;
        sleepUs(1000);
    }
}

int cmdWaitMap(int argc, char** argv) {
    if (argc < 3) die("usage: waitmap NAME [TIMEOUT_MS] [settle]");
    const long timeout = argc > 3 ? std::atol(argv[3]) : 30000;
    const bool settle = argc > 4 && std::strcmp(argv[4], "settle") == 0;
    X x;
    auto w = x.waitMapped(argv[2], 0, timeout, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    const std::int64_t t = nowNs();
    if (!w) die("timed out waiting for the window");
    std::printf("mapped 0x%lx %ld %lld\n", *w, x.pid(*w), static_cast<long long>(t));
    std::fflush(stdout);
    if (settle) {
        const auto done = settled(x, *w, 500, 10000);
        if (!done) die("the window never kept still");
        std::printf("complete %lld\n", static_cast<long long>(*done));
    }
    return 0;
}

int cmdPairs(int argc, char** argv) {
    if (argc < 5) die("usage: pairs WID PID ROUNDS");
    X x;
    const Window w = std::strtoul(argv[2], nullptr, 0);
    const pid_t pid = static_cast<pid_t>(std::atol(argv[3]));
    const int rounds = std::atoi(argv[4]);
    clockid_t clock;
    if (clock_getcpuclockid(pid, &clock) != 0) die("cannot read the game's CPU clock");
    Board b(x, w);
    const Pixels back = b.settledBack();
    auto faceUp = [&](int i) {
        return [&b, &back, i] {
            Pixels p = b.card(i);
            return !p.empty() && p != back;
        };
    };
    auto backUp = [&](int i) { return [&b, &back, i] { return b.card(i) == back; }; };

    int first = 1;
    int done = 0;
    while (done < rounds) {
        if (first + 1 > kCards) die("no cards left to try");
        const int second = first + 1;
        const std::int64_t c1 = b.click(first);
        auto f1 = b.until(faceUp(first), 2000);
        if (!f1) die("the first card did not turn");
        std::printf("face %.3f\n", ms(*f1 - c1));
        const Pixels face1 = b.card(first);
        sleepUs(50000);

        const double cpu0 = cpuMs(clock);
        const std::int64_t c2 = b.click(second);
        auto f2 = b.until(faceUp(second), 2000);
        if (!f2) die("the second card did not turn");
        std::printf("face %.3f\n", ms(*f2 - c2));
        if (b.card(second) == face1) {  // a pair: it stays; try the next two cards
            std::fflush(stdout);
            first += 2;
            sleepUs(300000);
            continue;
        }
        auto t = b.until([&] { return backUp(first)() && backUp(second)(); }, 3000);
        if (!t) die("the pair did not turn back");
        const std::int64_t at650 = c2 + 650 * 1000000LL;
        while (nowNs() < at650) sleepUs(200);
        const double cpu1 = cpuMs(clock);
        std::printf("turnback %.3f late %.3f cpu %.3f\n", ms(*t - c2), ms(*t - c2) - kMismatchMs, cpu1 - cpu0);
        std::fflush(stdout);
        ++done;
        sleepUs(250000);  // the game re-enables the cards after the turn
    }
    return 0;
}

int cmdSound(int argc, char** argv) {
    if (argc < 5) die("usage: sound WID PID SILENCE_MS");
    X x;
    const Window w = std::strtoul(argv[2], nullptr, 0);
    const pid_t pid = static_cast<pid_t>(std::atol(argv[3]));
    const long silenceMs = std::atol(argv[4]);
    clockid_t clock;
    if (clock_getcpuclockid(pid, &clock) != 0) die("cannot read the game's CPU clock");
    Board b(x, w);
    const Pixels back = b.settledBack();
    auto faceUp = [&](int i) {
        return [&b, &back, i] {
            Pixels p = b.card(i);
            return !p.empty() && p != back;
        };
    };
    auto at = [](std::int64_t t) {
        while (nowNs() < t) sleepUs(1000);
    };

    const std::int64_t c1 = b.click(1);
    std::printf("click first %lld\n", static_cast<long long>(c1));
    if (!b.until(faceUp(1), 2000)) die("the first card did not turn");
    const Pixels face1 = b.card(1);
    sleepUs(50000);

    const double cpu0 = cpuMs(clock);
    const std::int64_t c2 = b.click(2);
    std::printf("click second %lld\n", static_cast<long long>(c2));
    if (!b.until(faceUp(2), 2000)) die("the second card did not turn");
    if (b.card(2) == face1) {
        std::printf("match\n");
    } else {
        at(c2 + 650 * 1000000LL);
        std::printf("show %.3f\n", cpuMs(clock) - cpu0);
    }

    at(c2 + 2000 * 1000000LL);
    const double idle0 = cpuMs(clock);
    const Slices slices0 = readSlices(pid);
    at(c2 + 5000 * 1000000LL);
    const long long wakeups = wakeupsSince(slices0, readSlices(pid));
    std::printf("idle %.3f %lld 3\n", cpuMs(clock) - idle0, wakeups);

    at(c2 + silenceMs * 1000000LL);
    const std::int64_t c3 = b.click(3);
    std::printf("click silence %lld\n", static_cast<long long>(c3));
    if (!b.until(faceUp(3), 2000)) die("the third card did not turn");
    sleepUs(300000);  // the recording must hold the whole sound
    return 0;
}

int cmdNewGame(int argc, char** argv) {
    if (argc < 4) die("usage: newgame WID NAME [TIMEOUT_MS]");
    X x;
    const Window w = std::strtoul(argv[2], nullptr, 0);
    const long timeout = argc > 4 ? std::atol(argv[4]) : 30000;
    XRaiseWindow(x.d, w);
    XSetInputFocus(x.d, w, RevertToParent, CurrentTime);
    XSync(x.d, False);
    sleepUs(100000);
    static std::int64_t pressed = 0;
    static X* self = &x;
    auto found = x.waitMapped(argv[3], x.pid(w), timeout, [] {
        const KeyCode ctrl = XKeysymToKeycode(self->d, XK_Control_L), n = XKeysymToKeycode(self->d, XK_n);
        XTestFakeKeyEvent(self->d, ctrl, True, CurrentTime);
        XTestFakeKeyEvent(self->d, n, True, CurrentTime);
        XSync(self->d, False);
        pressed = nowNs();
        XTestFakeKeyEvent(self->d, n, False, CurrentTime);
        XTestFakeKeyEvent(self->d, ctrl, False, CurrentTime);
        XFlush(self->d);
    });
    const std::int64_t t = nowNs();
    if (!found) die("no new window");
    std::printf("newgame %.3f 0x%lx %ld\n", ms(t - pressed), *found, x.pid(*found));
    return 0;
}

int cmdSolve(int argc, char** argv) {
    if (argc < 4) die("usage: solve WID PAIRS");
    X x;
    const Window w = std::strtoul(argv[2], nullptr, 0);
    const int pairs = std::atoi(argv[3]);
    Board b(x, w);
    const Pixels back = b.settledBack();
    std::vector<Pixels> known(kCards + 1);
    std::vector<bool> matched(kCards + 1, false);
    auto turn = [&](int i) {
        b.click(i);
        if (!b.until(
                [&] {
                    Pixels p = b.card(i);
                    return !p.empty() && p != back;
                },
                2000))
            die("a card did not turn");
        sleepUs(30000);
        known[i] = b.card(i);
        return known[i];
    };
    auto partnerOf = [&](int i) {
        for (int j = 1; j <= kCards; ++j)
            if (j != i && !matched[j] && !known[j].empty() && known[j] == known[i]) return j;
        return 0;
    };
    auto nextUnknown = [&](int except) {
        for (int j = 1; j <= kCards; ++j)
            if (j != except && !matched[j] && known[j].empty()) return j;
        return 0;
    };
    int found = 0;
    while (found < pairs) {
        int i = 0;
        for (int k = 1; k <= kCards && !i; ++k)
            if (!matched[k] && !known[k].empty() && partnerOf(k)) i = k;  // a pair already seen
        if (!i) i = nextUnknown(0);
        if (!i) die("ran out of cards");
        turn(i);
        int j = partnerOf(i);
        if (!j) j = nextUnknown(i);
        if (!j) die("ran out of cards");
        turn(j);
        if (known[i] == known[j]) {
            matched[i] = matched[j] = true;
            ++found;
            sleepUs(100000);
        } else {
            b.until([&] { return b.card(i) == back && b.card(j) == back; }, 3000);
            sleepUs(250000);
        }
    }
    // One more card left face up: a turn in progress.
    if (int k = nextUnknown(0)) turn(k);
    XSync(x.d, False);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) die("usage: xprobe waitmap|pairs|newgame|solve|sound ...");
    const std::string cmd = argv[1];
    if (cmd == "waitmap") return cmdWaitMap(argc, argv);
    if (cmd == "pairs") return cmdPairs(argc, argv);
    if (cmd == "newgame") return cmdNewGame(argc, argv);
    if (cmd == "solve") return cmdSolve(argc, argv);
    if (cmd == "sound") return cmdSound(argc, argv);
    die("unknown command");
}
