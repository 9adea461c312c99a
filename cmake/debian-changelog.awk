# Writes CHANGELOG.md ("Keep a Changelog" form) as a Debian changelog: one entry per released version,
# newest first, each item of its Added / Changed / Fixed ... lists a "*" item prefixed by the list's
# name, wrapped to 78 columns. The Unreleased heading is left out: its items belong to no version yet.
#   awk -v package=kesto10 -v maintainer='Name <address>' -v out=FILE -f debian-changelog.awk CHANGELOG.md
# writes FILE (standard output when out is not given).
# The date line of an entry is its release date at 23:59 UTC less one minute for each newer entry, in
# the RFC 5322 form (`date -R`): releases of one day keep their order (Debian wants each entry dated
# after the one below it).

BEGIN { if (out == "") out = "/dev/stdout" }

function flushItem() {
  if (item == "") return
  gsub(/`/, "", item)
  wrap("  * " kind ": ", "    ", item)
  item = ""
}

# Greedy word wrap of `text` after `first` (first line) or `rest` (later lines), at most 78 columns.
function wrap(first, rest, text,    words, n, i, line) {
  n = split(text, words, /[ \t]+/)
  line = first
  for (i = 1; i <= n; i++) {
    if (words[i] == "") continue
    if (line != first && line != rest && length(line) + 1 + length(words[i]) > 78) {
      print line > out
      line = rest
    }
    line = (line == first || line == rest) ? line words[i] : line " " words[i]
  }
  print line > out
}

function closeEntry(    cmd, when) {
  flushItem()
  if (version == "") return
  cmd = "LC_ALL=C date -u -R -d '" date " 23:59:00 UTC " (entries - 1) " minutes ago'"
  cmd | getline when
  close(cmd)
  print "" > out
  print " -- " maintainer "  " when > out
  version = ""
}

/^## / {
  closeEntry()
  # "## [1.0.0] - 2026-12-16"
  if (match($0, /^## \[[0-9][^]]*\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]/)) {
    version = $0
    sub(/^## \[/, "", version)
    sub(/\].*/, "", version)
    date = $0
    sub(/.* - /, "", date)
    date = substr(date, 1, 10)
    if (entries++) print "" > out
    print package " (" version ") unstable; urgency=medium" > out
    print "" > out
  }
  next
}

version == "" { next }

/^### / { flushItem(); kind = substr($0, 5); next }

/^- / { flushItem(); item = substr($0, 3); next }

/^[ \t]+[^ \t]/ { if (item != "") { sub(/^[ \t]+/, ""); item = item " " $0 }; next }

/^[ \t]*$/ { flushItem(); next }

END { closeEntry() }
