# Levels of a recording of the null sink, for the live tests that play a 1 kHz sine beside the
# saver's music (sourced).

# In dB of full scale over 10 ms windows.
GoneLevel=-60  # below this in every window, the music is gone
MusicLevel=-50 # a window above this holds music
SineLevel=-30  # a window above this in the sine's band holds the sine

# window_levels WAV OUT: one line per 10 ms window: its number, the level of everything but the
# sine (a band-reject filter from 850 to 1150 Hz, which leaves less than -70 dBFS of the sine and
# of its 20 ms edges), and the level in the sine's band.
window_levels() {
    local levels='/^;/ { next }
        { sum += $2 * $2 + $3 * $3 }
        ++n == 441 { printf "%.1f\n", (sum > 0 ? 10 * log(sum / 882) / log(10) : -200); sum = 0; n = 0 }'
    sox "$1" -t dat - sinc -a 120 -t 100 1150-850 | awk "$levels" >"$2.other"
    sox "$1" -t dat - sinc -a 120 -t 100 850-1150 | awk "$levels" >"$2.sine"
    paste -d ' ' "$2.other" "$2.sine" | awk '{ print NR - 1, $0 }' >"$2"
}
