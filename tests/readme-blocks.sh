# Reading the README's shell blocks, for the tests that run them. Sourced.
# Every ```sh block of the README stands under a marker line
#   <!-- NAME: WHERE runs it -->
# that names it and the test that runs it, so that no block goes untested.

# The sh block under the marker that starts with NAME, as the README has it.
readme_block() { # README NAME
  awk -v m="<!-- $2" 'index($0, m) == 1 { found = 1; next }
                      found && /^```sh/ { inside = 1; next }
                      inside && /^```/ { exit }
                      inside { print }' "$1"
}

# One line per sh block: its marker line, or "(none) line N" when the line
# above the block is no marker.
readme_block_markers() { # README
  awk '/^```sh/ { if (last ~ /^<!-- .* -->$/) print last; else print "(none) line " NR }
       { last = $0 }' "$1"
}
