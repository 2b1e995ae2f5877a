"""The progress line of a comparison on standard error, with the time left
for the whole run.

    compare: untimed 12/50, timed 0/500: prose.txt: bitlex-r4 -c (run 1); about 3 min 10 s left

On a terminal the line is rewritten in place; otherwise a plain line is
written at most every 10 seconds and at the end of each phase.

The time left adds the two phases, and is said only once it rests on
measures ("time left not yet known" before). Untimed tasks run side by side
on `slots` jobs: their rest is the bytes left times the seconds the done
tasks took per byte, over the slots. The timed runs take the caller's
estimate (`untimed`, then `plan`), which it makes from what each codec
cost (its --bench, then its first timed run) and gives as None while some
codec's cost is still unknown. The caller plans again whenever it knows
more; from each plan on, the estimate is scaled by how far the timed runs
done since have run over or under it.
"""

import sys
import time


def _clock(seconds):
    seconds = int(seconds + 0.5)
    if seconds >= 3600:
        return f"{seconds // 3600} h {seconds % 3600 // 60} min"
    if seconds >= 60:
        return f"{seconds // 60} min {seconds % 60} s"
    return f"{seconds} s"


class line:
    def __init__(self, untimed_bytes, untimed_tasks, slots=1):
        self.tty = sys.stderr.isatty()
        self.width, self.last_plain = 0, 0.0
        self.start = time.monotonic()
        self.slots = max(1, slots)
        self.u_total, self.u_bytes, self.u_done, self.u_done_bytes = untimed_tasks, untimed_bytes, 0, 0
        self.u_seconds = 0.0       # the done tasks' own seconds
        self.u_timed_guess = None  # the caller's estimate of the timed phase, while untimed
        self.t_total, self.t_done = 0, 0
        self.t_planned, self.t_planned_done, self.t_start = None, 0.0, None
        self.text = ""

    def untimed(self, nbytes, seconds, text, timed_guess):
        """An untimed task of `seconds` ended; timed_guess: the seconds the
        timed phase is now expected to take (None: not yet known)."""
        self.u_done += 1
        self.u_done_bytes += nbytes
        self.u_seconds += seconds
        self.u_timed_guess = timed_guess
        self._show(text, self.u_done == self.u_total)

    def plan(self, steps, planned_seconds):
        """The timed phase starts or is planned again: `steps` runs in all,
        the ones not yet done estimated at planned_seconds (None: unknown)."""
        self.t_total, self.t_planned, self.t_planned_done = steps, planned_seconds, 0.0
        self.t_start = time.monotonic()

    def timed(self, estimate, text):
        """A timed run starts; estimate: its planned seconds."""
        self.t_done += 1
        self.t_planned_done += estimate or 0.0
        self._show(text, self.t_done == self.t_total)

    def untimed_left(self):
        """Seconds left of the untimed pass, or None before a task is done."""
        if not self.u_done_bytes:
            return None
        return (self.u_bytes - self.u_done_bytes) * (self.u_seconds / self.u_done_bytes) / self.slots

    def left(self):
        """Seconds left, or None while they rest on no measure."""
        if self.t_start is None:
            rest = self.untimed_left()
            if rest is None or self.u_timed_guess is None:
                return None
            return rest + self.u_timed_guess
        if self.t_planned is None:
            return None
        spent = time.monotonic() - self.t_start
        pace = spent / self.t_planned_done if self.t_planned_done and spent > 5 else 1.0
        return max(0.0, (self.t_planned - self.t_planned_done) * pace)

    def _show(self, text, phase_end):
        left = self.left()
        when = f"about {_clock(left)} left" if left is not None else "time left not yet known"
        if left is None and self.t_start is None and self.untimed_left() is not None:
            when = f"about {_clock(self.untimed_left())} left before the timed runs"
        line = (f"compare: untimed {self.u_done}/{self.u_total}, timed {self.t_done}/{self.t_total}: "
                f"{text}; {when}")
        now = time.monotonic()
        if self.tty:
            pad = max(0, self.width - len(line))
            sys.stderr.write("\r" + line + " " * pad)
            self.width = len(line)
        elif phase_end or now - self.last_plain >= 10:
            sys.stderr.write(line + "\n")
            self.last_plain = now
        sys.stderr.flush()

    def note(self, text):
        self.clear()
        print(f"compare: {text}", file=sys.stderr, flush=True)

    def clear(self):
        if self.tty and self.width:
            sys.stderr.write("\r" + " " * self.width + "\r")
            sys.stderr.flush()
            self.width = 0

    def elapsed(self):
        return time.monotonic() - self.start
