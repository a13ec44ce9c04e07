"""The words of the game's screens, to tell one picture's text from another's
in what a device wrote: three letters and more, each written in one piece."""
import re

LETTERS = "<>A-Za-z\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df"


def words(text):
    return set(re.findall(f"[{LETTERS}]{{3,}}", text))


def found_in(wanted, text):
    """Those of the words `wanted` that stand in `text` as words of their own."""
    return sorted(word for word in wanted if re.search(f"(?<![{LETTERS}]){re.escape(word)}(?![{LETTERS}])", text))
