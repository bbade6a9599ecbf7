# SPDX-License-Identifier: GPL-3.0-or-later
"""The Wine environment that tests/win32/wine-fixture.sh makes: its setup
writes STATE_DIR/env, one `export NAME=value` line per variable (the value
quoted as a shell word where it needs to be)."""

import shlex
from pathlib import Path


def fixture_env(state_dir: str | Path) -> dict[str, str]:
    """The variables of STATE_DIR/env, by name."""
    env = {}
    for line in (Path(state_dir) / "env").read_text().splitlines():
        name, _, value = line.strip().removeprefix("export ").partition("=")
        if name:
            env[name] = shlex.split(value)[0] if value else ""
    return env
