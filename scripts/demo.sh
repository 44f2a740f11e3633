#!/usr/bin/env bash
# README command 1: installs what is missing, builds the tool and runs its main job on the bundled
# sample page. The text areas found go into a printer's registry value, which is then read back
# from the store with win32reg; the diagnostic crop mode runs on the same page as well.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh all
BUILD=${BUILD:-build/release}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DUSE_OWN_NCNN=ON -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target textareas win32reg

for f in yX3wK7eQ.param mK6tI4yN.bin wL6uP8aH.param vK5zS3tE.bin; do
  if [ ! -f "models/$f" ]; then
    echo "models/$f is missing: the trained network files are not in the tree yet." >&2
    exit 1
  fi
done

# The build copied the network files to the layer's default root, <build>/win32-root/C/NV-K31/;
# the registry store is <build>/win32-root/registry.sqlite3.
unset WIN32_LAYER_ROOT
TOOL="$PWD/$BUILD/app/textareas"
WIN32REG="$PWD/$BUILD/win32/win32reg"
PAGE="$PWD/samples/pages/letter-150.png"
PRINTER="NV-K31 Demo"
VALUE="TextAreas"
KEY="SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\$PRINTER\\PrinterDriverData"

echo "== Export mode: $TOOL $PAGE \"$PRINTER\" $VALUE"
"$TOOL" "$PAGE" "$PRINTER" "$VALUE"

echo
echo "== The stored value, read back: win32reg get \"HKLM\\$KEY\" $VALUE"
HEX=$("$WIN32REG" get "$KEY" "$VALUE")
sed -n 1,10p <<<"$HEX"
echo "   ... ($(wc -l <<<"$HEX") lines of 16 bytes in all)"
echo
echo "== The same bytes as AreaPoint records (80 bytes each: UTF-16 label, StartPoint, EndPoint)"
"$WIN32REG" get "$KEY" "$VALUE" --raw | /usr/bin/python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
for i in range(0, len(data) - len(data) % 80, 80):
    label, x0, y0, x1, y1 = struct.unpack("<64s4i", data[i:i + 80])
    print("%3d  %-32s start (%d, %d)  end (%d, %d)" % (i // 80, label.decode("utf-16-le").split("\0")[0], x0, y0, x1, y1))
'

CROPS="$PWD/$BUILD/demo-crops"
mkdir -p "$CROPS"
echo
echo "== Diagnostic crop mode (four arguments) writes into its working folder, here $CROPS:"
(cd "$CROPS" && "$TOOL" "$PAGE" crop mode demo | tail -n 3)
echo "   yuanitu.jpg is the decoded page, output_part_<n>.jpg the straightened crop of area n."
