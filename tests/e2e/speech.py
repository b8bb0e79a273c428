"""A real screen reader in a session: Orca on the session's AT-SPI bus, with settings of its
own, speaking through a private speech-dispatcher whose only voice writes each utterance,
time-stamped, to a file instead of a sound card."""

import os
import shutil
import subprocess
import time

import harness
from harness import check, log, wait_for

# The voice: one line per utterance, the wall-clock time it was spoken, a tab, the words.
# Newlines and tabs inside an utterance become blanks so that a line is an utterance.
VOICE = r"""#!/bin/sh
printf '%s\t%s\n' "$(date +%s.%N)" "$(printf '%s' "$1" | tr '\n\t' '  ')" >> "$KAVELO_SPOKEN"
"""

SPEECHD_CONF = """AddModule "file" "sd_generic" "file.conf"
DefaultModule file
LanguageDefaultModule "en" "file"
DefaultLanguage "en"
# The module asks for a sound device even though it plays nothing: ALSA's null device.
AudioOutputMethod "alsa"
AudioALSADevice "null"
LogLevel 3
"""

# The whole utterance in one call: no splitting at full stops.
MODULE_CONF = """GenericExecuteSynth "sh %s \\'$DATA\\'"
GenericMaxChunkLength 100000
GenericDelimiters ""
GenericLanguage "en" "en" "utf-8"
AddVoice "en" "MALE1" "file"
DefaultVoice "file"
"""

# Orca's greeting: once it has been said, Orca listens to the desktop.
READY = "Screen reader on."


class Reader:
    """speech-dispatcher and Orca started in session `s` (made with a11y=True)."""

    def __init__(self, s, orca_debug=False):
        self.s = s
        self.file = s.path("spoken.txt")
        open(self.file, "w").close()
        self.debug_file = s.path("orca-debug.txt") if orca_debug else None
        self._start_speechd()
        self._start_orca()
        self._watch_bus()

    def _start_speechd(self):
        s = self.s
        conf = s.path("speechd")
        os.makedirs(os.path.join(conf, "modules"))
        voice = os.path.join(conf, "voice.sh")
        with open(voice, "w") as f:
            f.write(VOICE)
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write(SPEECHD_CONF)
        with open(os.path.join(conf, "modules", "file.conf"), "w") as f:
            f.write(MODULE_CONF % voice)
        sock = s.path("speechd.sock")
        env = dict(s.env, KAVELO_SPOKEN=self.file)
        s._spawn(["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir", conf,
                  "--communication-method", "unix_socket", "--socket-path", sock,
                  "--pid-file", s.path("speechd.pid"), "--log-dir", s.path()],
                 "speechd.log", env=env)
        wait_for(lambda: os.path.exists(sock), 20, "speech-dispatcher's socket")
        s.env["SPEECHD_ADDRESS"] = "unix_socket:" + sock

    def _start_orca(self):
        s = self.s
        env = dict(s.env, GSETTINGS_BACKEND="memory")
        argv = ["orca", "--user-prefs", s.path("orca")]
        if self.debug_file:
            argv += ["--debug-file", self.debug_file]
        s._spawn(argv, "orca.log", env=env)
        wait_for(lambda: any(t == READY for _, t in self.said()), 60, "Orca to say %r" % READY)
        log("Orca speaks")

    def _watch_bus(self):
        """Everything said on the accessibility bus, time-stamped: what the game told Orca and
        in what order, for a failure's post-mortem (Orca's own debug log slows it too much)."""
        s = self.s
        self.bus_log = None
        got = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                              "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                             env=s.env, capture_output=True, text=True, timeout=10)
        address = got.stdout.strip()
        if got.returncode or not address:
            log("no accessibility bus to watch: %s" % got.stderr.strip())
            return
        self.bus_log = s.path("a11y-bus.txt")
        s._spawn(["dbus-monitor", "--address", address], "a11y-bus.txt")

    def keep_bus_log(self):
        """The bus log in the artifacts directory; where it went."""
        if not self.bus_log:
            return "nowhere (the bus was not watched)"
        d = os.environ.get("KAVELO_E2E_ARTIFACTS") or self.s.path()
        os.makedirs(d, exist_ok=True)
        kept = os.path.join(d, "%s-%d-a11y-bus.txt" % (os.path.basename(self.s.dir), int(time.time())))
        shutil.copyfile(self.bus_log, kept)
        return kept

    def said(self, since=0.0):
        """[(time, words)] of every utterance spoken at or after `since` (wall clock)."""
        out = []
        with open(self.file, encoding="utf-8", errors="replace") as f:
            for line in f:
                if not line.endswith("\n"):
                    break  # still being written
                stamp, _, words = line.rstrip("\n").partition("\t")
                t = float(stamp)
                if t >= since:
                    out.append((t, words.strip()))
        return out

    def wait_said(self, pred, timeout, what, since=0.0):
        """The first utterance since `since` for which pred(words) holds."""
        def probe():
            return next(((t, w) for t, w in self.said(since) if pred(w)), None)
        return wait_for(probe, timeout, what, interval=0.02)
