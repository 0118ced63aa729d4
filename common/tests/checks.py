"""What a script test found wrong, gathered as it goes and said at its end."""


class Checks:
    def __init__(self):
        self.failures = []

    def expect(self, what, got, want):
        if got != want:
            self.failures.append(f"{what}: got {got!r}, want {want!r}")

    def fail(self, what):
        self.failures.append(what)

    def report(self):
        """Prints each failure and a last line; the script's exit status."""
        for f in self.failures:
            print("FAIL:", f)
        print("ok" if not self.failures else f"{len(self.failures)} failure(s)")
        return 1 if self.failures else 0
