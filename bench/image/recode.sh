#!/usr/bin/env bash
# Visible colour changes of pictures stored without loss, and the re-saves that must stay re-saves,
# through the measuring harness. The pictures: three flat bands, black, red and #ffce00, whose red
# band turns from #dd0000 to #ff0000 (about 12.8 units of CIE76), as SVG drawings and as PNG files
# of 160x120 and 640x480; then the same pixels saved again (other white space, another compression
# level) and pairs whose colours may move without an edit (a JPEG beside the PNG, gamma chunks on a
# dark green picture, a photo reduced to a GIF's palette). Prints one line per case, the expected
# story and the headline; exits 1 when a headline is not the expected one. Run it with two harness
# builds to see the cases before and after a mend.
#
#   bench/image/recode.sh DREVALON_BENCH [DATA_DIR]
set -uo pipefail
bench=$(realpath "$1")
data=${2:-/tmp/drevalon-image-recode}
source "$(dirname "$0")/headline_rows.sh"

# The bands as SVG drawings, and as PNG files (8-bit RGB, no colour chunks) at two compression levels.
python3 - <<'PY'
from pictures import bands, bands_svg, png, write

write("bands-a.svg", bands_svg("#dd0000"))
write("bands-b.svg", bands_svg("#ff0000"))
write("bands-a-spaced.svg", bands_svg("#dd0000", space="\n  "))
write("side-a.svg", bands_svg("#dd0000", across=False))
write("side-b.svg", bands_svg("#ff0000", across=False))
for width, height in ((160, 120), (640, 480)):
    write("bands-%d-a.png" % width, png(width, height, bands((0xDD, 0, 0), height)))
    write("bands-%d-b.png" % width, png(width, height, bands((0xFF, 0, 0), height)))
    write("bands-%d-a-level1.png" % width, png(width, height, bands((0xDD, 0, 0), height), level=1))
PY
"$convert" bands-640-a.png -quality 90 bands-640-a.jpg
"$convert" -size 800x600 -seed 4 plasma:fractal -define png:exclude-chunks=gAMA,cHRM,bKGD,date,tIME photo.png
"$convert" photo.png photo.gif
# A dark green photo, with ImageMagick's gamma and chromaticity chunks and without them.
"$convert" -size 640x480 -seed 3 plasma:fractal -channel R,B -evaluate multiply 0 +channel -evaluate multiply 0.2 \
  dark-gamma.png
"$convert" dark-gamma.png -define png:exclude-chunks=gAMA,cHRM,bKGD,date,tIME dark.png


row "SVG bands one above the other"       changed    bands-a.svg bands-b.svg
row "SVG bands side by side"              changed    side-a.svg side-b.svg
row "PNG 160x120"                         changed    bands-160-a.png bands-160-b.png
row "PNG 640x480"                         changed    bands-640-a.png bands-640-b.png
row "SVG other white space"               re-saved   bands-a.svg bands-a-spaced.svg
row "PNG 160x120 compression level"       re-saved   bands-160-a.png bands-160-a-level1.png
row "PNG 640x480 compression level"       re-saved   bands-640-a.png bands-640-a-level1.png
row "PNG against JPEG 90"                 re-encoded bands-640-a.png bands-640-a.jpg
row "PNG gamma chunks, dark green photo"      re-encoded dark.png dark-gamma.png
row "photo PNG against GIF"               re-encoded photo.png photo.gif
exit $status
