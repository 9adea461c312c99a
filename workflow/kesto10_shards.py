"""The workflow's own logic, apart from the rules: which kesto10 options a sharded run can take,
the head a table starts with, how many shards an input is searched in, and the merge of their
tables. kesto10 cuts the shards itself (--shard K/N), so no input is rewritten.

kesto10's option table is read from its --help, so that a new option is known here as soon as the
program has it; the program itself then judges the options (a run over no entries, see table_head).
"""

import getopt
import os
import re
import shlex
import shutil
import subprocess

# "  -p, --pattern=MOTIF   ..." or "      --all-hits   ...": an option line of kesto10 --help.
_HELP_OPTION = re.compile(r"^\s+(?:-(\w), )?--([\w-]+)(=\S+)?\s")


class OptionError(Exception):
    """Options that a sharded run cannot take, or that kesto10 refuses."""


def _run(command, **kwargs):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, **kwargs)


def option_table(kesto10):
    """kesto10's options from its --help: {long name: (short letter or None, takes a value)}.
    `kesto10` is the program's path or name, one word (spaces and all)."""
    try:
        result = _run([kesto10, "--help"], text=True)
    except OSError as error:
        raise OptionError(f"cannot run kesto10 ({kesto10!r}): {error.strerror}") from None
    if result.returncode != 0:
        raise OptionError(f"{kesto10} --help failed (exit {result.returncode}): {result.stderr.strip()}")
    table = {}
    for line in result.stdout.splitlines():
        match = _HELP_OPTION.match(line)
        if match:
            table[match.group(2)] = (match.group(1), match.group(3) is not None)
    if "pattern" not in table:
        raise OptionError(f"{kesto10} --help lists no --pattern option: is it kesto10?")
    if "shard" not in table:
        raise OptionError(f"{kesto10} --help lists no --shard option: the workflow needs a kesto10 that cuts "
                          "its own shards")
    return table


class ShardOptions:
    """The options of a run as every shard's job takes them.

    args: the options without -j (the job's threads give it); threads: the -j of the options, or 1;
    motif_files: the files of -f. Refused, with OptionError: what names files of its own (input
    files, -o, -f -), what does not search (-h, -V), --shard (the workflow's own), and what makes one
    entry's rows depend on the entries before it (--unique; the translated mode's default where the
    program's repeat suppression spans the run).
    """

    def __init__(self, kesto10, options):
        table = option_table(kesto10)
        # A program with --unique holds back repeats only when asked; one without it did so by
        # default in the translated mode. --unique is known either way, to be refused as such.
        holds_back_by_default = "unique" not in table
        table.setdefault("unique", (None, False))
        long_of = {short: name for name, (short, _) in table.items() if short}
        shorts = "".join(short + (":" if table[name][1] else "") for short, name in long_of.items())
        longs = [name + ("=" if value else "") for name, (_, value) in table.items()]
        try:
            words = shlex.split(options)
        except ValueError as error:
            raise OptionError(f"options {options!r}: {error}") from None
        try:
            pairs, files = getopt.gnu_getopt(words, shorts, longs)
        except getopt.GetoptError as error:
            raise OptionError(f"options {options!r}: {error}") from None

        self.threads = 1
        self.args = []
        self.motif_files = []
        given = set()
        for option, value in pairs:
            name = long_of[option[1:]] if not option.startswith("--") else option[2:]
            given.add(name)
            if name in ("help", "version"):
                raise OptionError(f"options: {option} does not search; leave it out")
            if name == "output":
                raise OptionError(f"options: {option} names an output of its own; the workflow writes `output`")
            if name == "pattern-file" and value == "-":
                raise OptionError(f"options: {option} - reads the motifs from standard input, which shard jobs "
                                  "do not have; name a file")
            if name == "pattern-file":
                self.motif_files.append(value)
            if name == "shard":
                raise OptionError(f"options: {option} is the workflow's own: it gives each job its shard")
            if name == "unique":
                raise OptionError(f"options: {option} holds back repeats across the whole run, which a shard "
                                  "cannot see; run kesto10 on the whole input instead of the workflow")
            if name == "threads":
                try:
                    self.threads = int(value)
                except ValueError:
                    raise OptionError(f"options: bad number for {option}: {value!r}") from None
                if self.threads < 1:
                    raise OptionError(f"options: bad number for {option}: {value!r} (1 or more)")
                continue
            self.args += [option, value] if table[name][1] else [option]
        if files:
            raise OptionError(f"options name files ({' '.join(files)}): the inputs are the `inputs` of the config")
        if "translated" in given and "all-hits" not in given and holds_back_by_default:
            raise OptionError("options: this kesto10's translated mode holds back repeats across the whole run "
                              "unless --all-hits is given; add --all-hits (every hit)")
        self.kesto10 = [kesto10]

    def command(self, threads):
        """kesto10 with these options and -j `threads`, without input files."""
        return self.kesto10 + self.args + ["-j", str(threads)]


def table_head(shard_options):
    """What a table starts with before its first row: kesto10's output for an input of no entries
    (the TSV header line, the GFF3 head, nothing for BED). kesto10 judges the options here, before
    any job runs: a refusal (exit 2) is an OptionError with its message."""
    result = subprocess.run(shard_options.command(1), stdin=subprocess.DEVNULL, capture_output=True)
    if result.returncode != 1:
        message = result.stderr.decode(errors="replace").strip()
        raise OptionError(f"kesto10 refuses the options (exit {result.returncode}): {message}")
    return result.stdout


def check_output(output, inputs, shard_options):
    """Refuses an `output` that is one of the files the run reads (an input, a -f motif file, or a
    link to one): the merge would write over it."""
    for path in list(inputs) + shard_options.motif_files:
        try:
            same = os.path.exists(output) and os.path.samefile(output, path)
        except OSError:
            same = False
        if same or os.path.realpath(output) == os.path.realpath(path):
            raise OptionError(f"config key `output`: {output} is also a file the run reads ({path})")


# The first bytes of the compressed kinds kesto10 reads: gzip (BGZF too), bzip2, xz, zstd.
_COMPRESSED_MAGIC = (b"\x1f\x8b", b"BZh", b"\xfd7zXZ\x00", b"\x28\xb5\x2f\xfd")


def shard_count(path, shards):
    """The shards `path` is searched in: `shards`, or 1 for a compressed file, which kesto10 cannot
    cut (it is searched whole, in one job). A file that cannot be read gets `shards`: its jobs fail
    with kesto10's message, which names it."""
    try:
        with open(path, "rb") as file:
            start = file.read(6)
    except OSError:
        return shards
    return 1 if any(start.startswith(magic) for magic in _COMPRESSED_MAGIC) else shards


def merge_tables(head, tables_by_input, output):
    """Writes `head` then the rows of each input's tables in order to `output`; through bgzip (BGZF)
    when `output` ends in .gz. An input's first shard starts with the head, which is left out; its
    other shards write none (kesto10 --shard K/N, K > 1)."""
    compressed = output.endswith(".gz")
    plain = output + ".plain" if compressed else output
    try:
        with open(plain, "wb") as out:
            out.write(head)
            for tables in tables_by_input:
                for index, table in enumerate(tables):
                    with open(table, "rb") as rows:
                        if index == 0 and rows.read(len(head)) != head:
                            raise RuntimeError(f"{table} does not start with the table's head")
                        shutil.copyfileobj(rows, out, 1 << 20)
        if compressed:
            with open(output, "wb") as out:
                subprocess.run(["bgzip", "-c", plain], stdout=out, stdin=subprocess.DEVNULL, check=True)
    finally:
        if compressed and os.path.exists(plain):
            os.remove(plain)
