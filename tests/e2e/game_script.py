"""The game run by a bash script of its own, as a player's wrapper script does."""
import os


def through_script(directory, command):
    """The command line that runs `command` from a bash script written into `directory`."""
    path = os.path.join(directory, "game.sh")
    with open(path, "w") as f:
        f.write(f"#!/bin/bash\n{command}\n")
    return f"bash {path}"
