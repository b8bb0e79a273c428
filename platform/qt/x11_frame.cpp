#include "qt/x11_frame.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* r) {
    return Reply<T>(r, &std::free);
}

// The 32-bit values of a property, empty when it is not there.
std::vector<std::uint32_t> cardinals(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
    const auto r = reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!r || r->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    return {v, v + xcb_get_property_value_length(r.get()) / 4};
}

xcb_get_property_cookie_t property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    return xcb_get_property(c, 0, w, prop, type, 0, 4096);
}

}  // namespace

FrameRequest::FrameRequest(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    const auto win = static_cast<xcb_window_t>(window.winId());  // created, not yet mapped

    // Each step's questions go out together: one round trip a step.
    static constexpr std::array<const char*, 4> names{"_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS",
                                                      "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK"};
    std::array<xcb_intern_atom_cookie_t, names.size()> asked;
    for (std::size_t i = 0; i < names.size(); ++i)
        asked[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    const auto treeCookie = xcb_query_tree(c, win);
    std::array<xcb_atom_t, names.size()> atoms{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto r = reply(xcb_intern_atom_reply(c, asked[i], nullptr));
        atoms[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    const auto tree = reply(xcb_query_tree_reply(c, treeCookie, nullptr));
    const auto [request, extents, supportedAtom, checkAtom] = atoms;
    if (!tree || request == XCB_ATOM_NONE) return;

    // No answer would come from a window manager that does not list the request, nor when there
    // is none; one that is there but has not listed anything yet may still be starting.
    const auto supportedCookie = property(c, tree->root, supportedAtom, XCB_ATOM_ATOM);
    const auto checkCookie = property(c, tree->root, checkAtom, XCB_ATOM_WINDOW);
    const auto supported = cardinals(c, supportedCookie);
    const bool wmThere = !cardinals(c, checkCookie).empty();
    if (supported.empty() ? !wmThere : std::find(supported.begin(), supported.end(), request) == supported.end())
        return;

    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = win;
    ask.type = request;
    xcb_send_event(c, 0, tree->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);
    c_ = c;
    window_ = win;
    extents_ = extents;
}

std::optional<QMargins> FrameRequest::Answer() {
    if (!extents_) return std::nullopt;
    // The answer is a property on our window. A window manager sets it within a millisecond when
    // idle, but on a machine under heavy load it has taken over a second; one that never answers
    // costs three at most. Look often at first, then less.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    auto pause = std::chrono::microseconds(50);
    for (;;) {
        const auto v = cardinals(c_, property(c_, window_, extents_, XCB_ATOM_CARDINAL));
        if (v.size() == 4) return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));  // left, right, top, bottom
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(1000));
    }
}

}  // namespace platform
