/*
 * Tries the X server and the Wayland socket by really connecting to them, then decides from the
 * replies whether Qt can open a window. RequireDesktop gathers the environment and the replies
 * into a DesktopSeen, and ChooseDesktop, which touches no system state, turns that into a choice.
 * The result goes back to Qt through QT_QPA_PLATFORM, so RequireDesktop has to run before the Qt
 * application object is built. A probe that is skipped leaves its Reply at the default Absent.
 */
#include "qt/desktop_probe.h"

#include <QLibraryInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <string_view>
#include <vector>

namespace platform::qt {

namespace {

// Unset and set-but-empty come out alike, as an empty string; callers test only for empty.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string trimmed(std::string s) {
    // For blank text the search gives npos, and the erase then starts at 0 and clears it all.
    const auto end = s.find_last_not_of(" \t\r\n");
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

// Keeps order and duplicates and drops empty items: "wayland;;xcb:a=1" gives "wayland", "xcb",
// while ";" gives an empty list.
std::vector<std::string> platformsOf(const std::string& list) {
    std::vector<std::string> out;
    std::string_view rest = list;
    while (!rest.empty()) {
        const auto semi = rest.find(';');
        std::string_view item = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        item = item.substr(0, item.find(':'));  // "xcb:option=..." names xcb
        if (!item.empty()) out.emplace_back(item);
    }
    return out;
}

std::string describeX(const Reply& r) {
    switch (r.answer) {
        case Answer::Unset: return "DISPLAY is not set";
        case Answer::BadName: return "DISPLAY=" + r.where + " names no X display";
        case Answer::Refused:
            return "the X server at " + r.where + " refused the connection" +
                   (r.reason.empty() ? "" : " (" + r.reason + ")");
        default: return "no X server answers at " + r.where;
    }
}

std::string describeWayland(const Reply& r) {
    // The place is empty when WAYLAND_DISPLAY is unset or a socket was handed down; the sentence
    // then simply leaves it out.
    const std::string at = r.where.empty() ? "" : " at " + r.where;
    switch (r.answer) {
        case Answer::Unset: return "no Wayland compositor answers" + at + " (XDG_RUNTIME_DIR is not set)";
        case Answer::NoPlugin: return "a Wayland compositor answers" + at + " but Qt's Wayland plugin is not installed";
        case Answer::Refused:
            return "the Wayland compositor" + at + " refused the connection" +
                   (r.reason.empty() ? "" : " (" + r.reason + ")");
        default: return "no Wayland compositor answers" + at;
    }
}

// libxcb writes a server's refusal to standard error itself; it is kept for our own line.
Reply askX() {
    Reply r;
    r.where = env("DISPLAY");
    if (r.where.empty()) {
        r.answer = Answer::Unset;
        return r;
    }
    int words[2];
    // Nobody reads the pipe until the connection attempt is over, so a blocking write into a full
    // pipe would hang the process.
    const bool caught = pipe2(words, O_CLOEXEC | O_NONBLOCK) == 0;
    const int saved = caught ? dup(STDERR_FILENO) : -1;
    if (saved >= 0) {
        // Anything already buffered must reach the real standard error before the descriptor is
        // swapped, or it would be taken for the server's words.
        std::fflush(stderr);
        dup2(words[1], STDERR_FILENO);
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    // The error has to be read before the disconnect, which frees the connection; xcb_connect
    // returns an object to free even when it fails.
    const int error = xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
    if (caught) {
        // With standard error restored, this is our last write end, so an empty pipe reads as end
        // of file.
        close(words[1]);
        char buf[512];
        const ssize_t n = read(words[0], buf, sizeof buf);
        if (n > 0) r.reason = trimmed(std::string(buf, static_cast<size_t>(n)));
        close(words[0]);
    }
    // Captured words are what tells Refused from Absent. If the pipe could not be set up, a
    // refusal is therefore reported as Absent.
    if (error == 0)
        r.answer = Answer::Yes;
    else if (error == XCB_CONN_CLOSED_PARSE_ERR)
        r.answer = Answer::BadName;
    else
        r.answer = r.reason.empty() ? Answer::Absent : Answer::Refused;
    return r;
}

bool waylandPluginInstalled() {
    std::vector<std::string> dirs;
    std::string_view paths = std::string_view(std::getenv("QT_PLUGIN_PATH") ? std::getenv("QT_PLUGIN_PATH") : "");
    while (!paths.empty()) {
        const auto colon = paths.find(':');
        // Empty entries are skipped: "/a::/b" gives /a and /b.
        if (colon != 0) dirs.emplace_back(paths.substr(0, colon));
        paths = colon == std::string_view::npos ? std::string_view{} : paths.substr(colon + 1);
    }
    dirs.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString());
    struct stat st;
    // Only the file's presence is tested; the plugin is not loaded.
    for (const auto& dir : dirs)
        if (stat((dir + "/platforms/libqwayland-generic.so").c_str(), &st) == 0) return true;
    return false;
}

// As libwayland-client finds its compositor: a socket handed down, else WAYLAND_DISPLAY
// (wayland-0 when unset) in XDG_RUNTIME_DIR unless it is a path of its own.
Reply askWayland() {
    Reply r;
    // The handed-down descriptor is not tried here, so the plugin alone decides the answer.
    if (!env("WAYLAND_SOCKET").empty()) {
        r.answer = waylandPluginInstalled() ? Answer::Yes : Answer::NoPlugin;
        return r;
    }
    r.where = env("WAYLAND_DISPLAY");
    // The default name goes into the path but not into the reply, so a message never shows a name
    // the user did not set.
    std::string path = r.where.empty() ? "wayland-0" : r.where;
    if (path[0] != '/') {
        const std::string runtime = env("XDG_RUNTIME_DIR");
        if (runtime.empty()) {
            r.answer = Answer::Unset;
            return r;
        }
        path = runtime + "/" + path;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating zero must fit too: with Linux's 108-byte field the longest path is 107. A
    // longer one returns the default Absent.
    if (path.size() >= sizeof addr.sun_path) return r;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return r;
    const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    // Saved at once, since close may overwrite errno.
    const int error = errno;
    close(fd);
    if (connected)
        r.answer = waylandPluginInstalled() ? Answer::Yes : Answer::NoPlugin;
    else if (error == EACCES || error == EPERM) {
        r.answer = Answer::Refused;
        r.reason = std::strerror(error);
    }
    // ENOENT, or ECONNREFUSED from a socket its compositor left behind: nobody there.
    return r;
}

}  // namespace

DesktopChoice ChooseDesktop(const DesktopSeen& seen) {
    const bool forced = !seen.qpaPlatform.empty();
    std::vector<std::string> order;
    if (forced) order = platformsOf(seen.qpaPlatform);
    // Qt's own order: the session's kind first, then X. Where Qt would try X alone, a compositor
    // that answers is a desktop all the same.
    else if (seen.sessionType == "wayland")
        order = {"wayland", "xcb"};
    else
        order = {"xcb", "wayland"};

    DesktopChoice choice;
    // One server can be listed under several names; "wayland;wayland-egl" should put its failure
    // in the message once.
    bool askedX = false, askedWayland = false;
    std::string problem;
    for (size_t i = 0; i < order.size(); ++i) {
        const std::string& name = order[i];
        const bool x = name == "xcb", wayland = name.rfind("wayland", 0) == 0;
        // Reached only after the earlier names failed: "xcb;offscreen" without an X server is
        // still ok, and Qt falls through the list itself.
        if (!x && !wayland) {  // offscreen, vnc, eglfs...: Qt's business, no desktop needed
            choice.ok = true;
            return choice;
        }
        const Reply& r = x ? seen.x : seen.wayland;
        if (r.answer == Answer::Yes) {
            choice.ok = true;
            // In a "wayland" session with only X answering, i is 1 and the platform becomes "xcb".
            // A list the user set is left as it is.
            if (!forced && i > 0) choice.platform = name;  // spare Qt a failing try, or the one it skips
            return choice;
        }
        if (x ? askedX : askedWayland) continue;
        (x ? askedX : askedWayland) = true;
        problem += (problem.empty() ? "" : " and ") + (x ? describeX(r) : describeWayland(r));
    }
    // No problem was gathered only if the list held no names, as with ";"; an unset variable gives
    // two names to try.
    choice.problem = problem.empty() ? "QT_QPA_PLATFORM names no platform" : problem;
    return choice;
}

void RequireDesktop(const std::string& program) {
    const std::string qpa = env("QT_QPA_PLATFORM");
    const std::vector<std::string> named = platformsOf(qpa);
    DesktopSeen seen{qpa, env("XDG_SESSION_TYPE"), {}, {}};
    // Ask only the servers this environment can lead Qt to.
    bool needX = qpa.empty(), needWayland = qpa.empty();
    for (const auto& name : named) {
        needX = needX || name == "xcb";
        needWayland = needWayland || name.rfind("wayland", 0) == 0;
    }
    // Wayland goes first because its answer can make the X connection needless.
    if (needWayland) seen.wayland = askWayland();
    // A Wayland session answering first spares the X connection.
    const bool waylandFirst =
        qpa.empty() ? seen.sessionType == "wayland" : !named.empty() && named.front().rfind("wayland", 0) == 0;
    // Skipping X is sound because ChooseDesktop then returns at its first entry and never reads
    // the default X reply.
    if (needX && !(waylandFirst && seen.wayland.answer == Answer::Yes)) seen.x = askX();

    const DesktopChoice choice = ChooseDesktop(seen);
    if (choice.ok) {
        // A platform is filled in only when QT_QPA_PLATFORM was empty, so overwriting loses no
        // user setting.
        if (!choice.platform.empty()) setenv("QT_QPA_PLATFORM", choice.platform.c_str(), 1);
        return;
    }
    std::fprintf(stderr, "%s: no desktop to open the window on: %s\n", program.c_str(), choice.problem.c_str());
    std::fflush(stderr);
    // Ends without exit handlers or static destructors, and need not flush streams, hence the
    // flush before it.
    std::_Exit(1);
}

}  // namespace platform::qt
