"""Programs in panes of a tmux server of their own, as a person at several
terminals runs them: start, read the screen and the title, type."""
import os
import subprocess

# After the game: its exit status and whether the terminal got its modes back.
REPORT = ("echo EXIT=$?; stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' ' '; echo MODES-END")


class Panes:
    def __init__(self, folder):
        self.socket = os.path.join(folder, "tmux.sock")

    def tmux(self, *args, check=True):
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        return subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, text=True, check=check,
                              timeout=30, env=env)

    def start(self, name, command, rows=25, columns=80):
        """`command` in a new pane; the pane stays once it ended, with its report."""
        self.tmux("new-session", "-d", "-x", str(columns), "-y", str(rows), "-s", name, "sh", "-c",
                  f"{command}; {REPORT}; sleep 600")

    def screen(self, name):
        return self.tmux("capture-pane", "-p", "-t", name).stdout

    def title(self, name):
        return self.tmux("display-message", "-p", "-t", name, "#{pane_title}").stdout.strip()

    def key(self, name, *keys):
        for key in keys:
            self.tmux("send-keys", "-t", name, key)

    def close(self):
        self.tmux("kill-server", check=False)
