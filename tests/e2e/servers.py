"""Every server the end-to-end tests and the benchmark stand on, each started one way: Xvfb,
openbox, PulseAudio with a null sink, PipeWire with its PulseAudio server, a private session bus
(from which the accessibility bus is activated), and sway's headless compositor.

Each function takes `spawn(argv, log_name, env, pass_fds=())`, which starts a process and owns it
(a session's spawn ends and reaps it when the session closes), and returns once the server
answers, or fails with a Failure (which harness.Failure is)."""

import glob
import os
import select
import subprocess
import time

PULSE_RATE = 44100
SCREEN = (1024, 768)
# Beside the game in its build directory; the build writes it from the project's name.
TITLE_FILE = "window-title.txt"


class Failure(AssertionError):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def fail(message):
    raise Failure(message)


def wait_for(pred, timeout, what, interval=0.01):
    """pred()'s first true value, polled until the deadline; Failure naming `what` after."""
    deadline = time.monotonic() + timeout
    while True:
        v = pred()
        if v:
            return v
        if time.monotonic() >= deadline:
            raise Failure("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def window_title(build):
    """The game's window title, as the build in directory `build` wrote it."""
    path = os.path.join(build, TITLE_FILE)
    try:
        with open(path, encoding="utf-8") as f:
            title = f.read().strip()
    except OSError as e:
        fail("no window title beside the game (%s): build it with CMake" % e)
    if not title:
        fail("%s is empty" % path)
    return title


# ---- X ----

def xvfb(spawn, env, dpi=96, screen=SCREEN, auth=None):
    """(process, display) of a new Xvfb, which names its own display; with `auth`, a file of
    cookies, it lets in only clients that show one."""
    r, w = os.pipe()
    argv = ["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % screen,
            "-nolisten", "tcp", "-noreset", "-dpi", str(dpi)]
    if auth:
        argv += ["-auth", auth]
    proc = spawn(argv, "xvfb.log", env, pass_fds=(w,))
    os.close(w)
    num = b""
    deadline = time.monotonic() + 20
    try:
        while not num.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or proc.poll() is not None:
                fail("Xvfb did not report its display")
            ready, _, _ = select.select([r], [], [], left)
            if ready:
                chunk = os.read(r, 64)
                if not chunk:
                    fail("Xvfb closed its display pipe")
                num += chunk
    finally:
        os.close(r)
    return proc, ":" + num.decode().strip()


def openbox(spawn, env, x, config_dir=None, bare_boxes=False):
    """openbox on the display `x` (an xlib.Display) is connected to, once it manages windows.
    With bare_boxes, dialogs get no title bar (random clicks must not iconify or shade them:
    that is the window manager, not the game); its configuration is written in config_dir."""
    argv = ["openbox", "--sm-disable"]
    if bare_boxes:
        with open("/etc/xdg/openbox/rc.xml") as f:
            rc = f.read()
        if "</applications>" not in rc:
            fail("no <applications> in openbox's rc.xml")
        rule = '<application type="dialog"><decor>no</decor></application>\n'
        path = os.path.join(config_dir, "openbox-rc.xml")
        with open(path, "w") as f:
            f.write(rc.replace("</applications>", rule + "</applications>", 1))
        argv += ["--config-file", path]
    proc = spawn(argv, "openbox.log", env)
    wait_for(lambda: x.prop_ints(x.root, "_NET_SUPPORTING_WM_CHECK"), 20, "the window manager")
    # openbox names itself before it serves requests, and one sent while it starts is lost: a
    # game started then waits for its frame's size in vain and centres without it. So the
    # session is ready once such a request is answered; it is sent again until it is.
    probe = x.create_window()
    try:
        def answered():
            if x.prop_ints(probe, "_NET_FRAME_EXTENTS"):
                return True
            x.send_root_message(probe, "_NET_REQUEST_FRAME_EXTENTS")
            return False
        wait_for(answered, 20, "the window manager to answer a frame-size request",
                 interval=0.05)
    finally:
        x.destroy_window(probe)
    return proc


# ---- sound ----

def pulse_answers(socket, env, what):
    wait_for(lambda: subprocess.run(["pactl", "info"], env=dict(env, PULSE_SERVER="unix:" + socket),
                                    capture_output=True, timeout=10).returncode == 0, 20, what)


def pulseaudio(spawn, env, directory, sink, log_name="pulse.log"):
    """(process, socket) of a PulseAudio whose one sink, `sink`, plays into nothing but its
    monitor; its socket and state live in `directory`."""
    socket = os.path.join(directory, "native")
    # A killed server leaves its socket behind, as a crash would.
    if os.path.exists(socket):
        os.unlink(socket)
    penv = dict(env, PULSE_RUNTIME_PATH=directory, PULSE_STATE_PATH=directory)
    proc = spawn(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                  "--use-pid-file=no", "--disallow-exit", "--log-target=stderr",
                  "-L", "module-null-sink sink_name=%s rate=%d" % (sink, PULSE_RATE),
                  "-L", "module-native-protocol-unix auth-anonymous=1 socket=%s" % socket,
                  "-L", "module-always-sink"], log_name, penv)
    pulse_answers(socket, env, "PulseAudio")
    return proc, socket


def pactl(env, *args):
    r = subprocess.run(["pactl", *args], env=env, capture_output=True, text=True, timeout=10)
    if r.returncode != 0:
        fail("pactl %s: %s" % (" ".join(args), r.stderr.strip()))
    return r.stdout


def pipewire_pulse(spawn, env, runtime, sink, log_prefix="pipewire"):
    """(processes, socket) of PipeWire with its PulseAudio server and WirePlumber, in the runtime
    directory `runtime`, `sink` a null sink and the default."""
    socket = os.path.join(runtime, "pulse", "native")
    os.makedirs(os.path.dirname(socket), 0o700, exist_ok=True)
    if os.path.exists(socket):
        os.unlink(socket)
    env = dict(env, XDG_RUNTIME_DIR=runtime, PULSE_SERVER="unix:" + socket)
    # WirePlumber wants a session bus; a private one keeps the host's out of it.
    bus, address = session_bus(spawn, env, os.path.join(runtime, "bus"), log_prefix + "-dbus.log")
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    procs = [bus, spawn(["pipewire"], log_prefix + "-pipewire.log", env)]
    wait_for(lambda: os.path.exists(os.path.join(runtime, "pipewire-0")), 20, "PipeWire")
    procs.append(spawn(["wireplumber"], log_prefix + "-wireplumber.log", env))
    procs.append(spawn(["pipewire-pulse"], log_prefix + "-pipewire-pulse.log", env))
    pulse_answers(socket, env, "PipeWire's PulseAudio server")
    pactl(env, "load-module", "module-null-sink", "sink_name=%s" % sink, "rate=%d" % PULSE_RATE)
    pactl(env, "set-default-sink", sink)
    wait_for(lambda: pactl(env, "get-default-sink").strip() == sink, 20, "the default sink")
    return procs, socket


# ---- buses ----

def session_bus(spawn, env, path, log_name="dbus.log"):
    """(process, address) of a private session bus listening at `path`. The accessibility bus
    and its registry are activated on it when the game or a reader first asks, and end with it."""
    if os.path.exists(path):
        os.unlink(path)
    proc = spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + path],
                 log_name, env)
    wait_for(lambda: os.path.exists(path), 20, "the session bus")
    return proc, "unix:path=" + path


def accessibility_env(bus_address):
    """What the game needs to be read on that bus: Qt turns its accessibility on as it would
    for a running screen reader."""
    return {"DBUS_SESSION_BUS_ADDRESS": bus_address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


# ---- Wayland ----

def sway(spawn, env, config, runtime, alive):
    """(process, Wayland socket, IPC socket) of sway's headless compositor with one output of
    SCREEN's size, once it answers; alive() fails with sway's log if it has ended."""
    with open(config, "w") as f:
        f.write("xwayland disable\n"
                "output HEADLESS-1 resolution %dx%d position 0 0 bg #3a5f7f solid_color\n"
                "focus_follows_mouse no\n" % SCREEN)
    os.chmod(config, 0o644)
    env = dict(env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman",
               WLR_HEADLESS_OUTPUTS="1")
    proc = spawn(["sway", "-c", config], "sway.log", env)

    def ready():
        alive(proc)
        socks = [s for s in glob.glob(os.path.join(runtime, "wayland-*")) if not s.endswith(".lock")]
        ipc = glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))
        return socks and ipc and (socks[0], ipc[0])
    display, ipc = wait_for(ready, 20, "sway's sockets")
    tools = dict(env, WAYLAND_DISPLAY=os.path.basename(display), SWAYSOCK=ipc)
    wait_for(lambda: subprocess.run(["swaymsg", "-t", "get_version"], env=tools, capture_output=True,
                                    timeout=10).returncode == 0, 20, "sway to answer")
    return proc, display, ipc
