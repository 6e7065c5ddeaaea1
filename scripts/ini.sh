# Reading and writing INI settings the way Windows does, for the shell scripts: section and key
# names without regard to case, blanks around names and values dropped, every other line of the
# file kept as it was, and the file replaced whole so that a failure never leaves half of it.
# Values travel through the environment, since awk -v would read backslashes as escapes.

# ini_get FILE SECTION KEY: prints the value; fails when the file, section or key is missing.
ini_get() {
  [ -f "$1" ] || return 1
  INI_SECTION=$2 INI_KEY=$3 awk '
    function trim(s) { sub(/^[ \t\r]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
    BEGIN { want = tolower(ENVIRON["INI_SECTION"]); key = tolower(ENVIRON["INI_KEY"]); found = 1 }
    /^[ \t]*\[/ { s = $0; sub(/^[ \t]*\[/, "", s); sub(/\].*$/, "", s); inside = (tolower(trim(s)) == want); next }
    inside && index($0, "=") > 0 {
      k = trim(substr($0, 1, index($0, "=") - 1))
      if (tolower(k) == key) { print trim(substr($0, index($0, "=") + 1)); found = 0; exit }
    }
    END { exit found }' "$1"
}

# ini_set FILE SECTION KEY VALUE: sets the key, adding the section or the file if missing.
ini_set() {
  local file=$1 temporary
  temporary=$(mktemp "$file.XXXXXX") || return 1
  if ! INI_SECTION=$2 INI_KEY=$3 INI_VALUE=$4 awk '
    function trim(s) { sub(/^[ \t\r]+/, "", s); sub(/[ \t\r]+$/, "", s); return s }
    BEGIN { want = tolower(ENVIRON["INI_SECTION"]); key = tolower(ENVIRON["INI_KEY"])
            line = ENVIRON["INI_KEY"] "=" ENVIRON["INI_VALUE"]; done = 0 }
    /^[ \t]*\[/ {
      if (inside && !done) { print line; done = 1 }
      s = $0; sub(/^[ \t]*\[/, "", s); sub(/\].*$/, "", s); inside = (tolower(trim(s)) == want)
      print; next
    }
    inside && !done && index($0, "=") > 0 && tolower(trim(substr($0, 1, index($0, "=") - 1))) == key {
      print line; done = 1; next
    }
    { print }
    END {
      if (!done) {
        if (!inside) { if (NR > 0) print ""; print "[" ENVIRON["INI_SECTION"] "]" }
        print line
      }
    }' "$( [ -f "$file" ] && echo "$file" || echo /dev/null )" >"$temporary"; then
    rm -f "$temporary"
    return 1
  fi
  chmod 644 "$temporary" && mv -f "$temporary" "$file"
}
