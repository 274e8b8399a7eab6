#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The layers, lowest first;
# a folder may include its own headers and those of any layer before it in this list.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(core geometry layout "layout_io persistence" circuit "routing verification verilog_a viewport" python)

rank_of() {
    local i
    for i in "${!layers[@]}"; do
        for name in ${layers[$i]}; do
            [ "$name" = "$1" ] && { echo "$i"; return; }
        done
    done
    echo -1
}

status=0
for dir in src/*/; do
    layer=$(basename "$dir")
    own=$(rank_of "$layer")
    [ "$own" -ge 0 ] || { echo "unknown layer: $dir" >&2; status=1; continue; }
    while IFS=: read -r file line target; do
        [ -n "$file" ] || continue
        other=$(rank_of "${target%%/*}")
        if [ "$other" -gt "$own" ] || { [ "$other" -eq "$own" ] && [ "${target%%/*}" != "$layer" ]; }; then
            echo "$file:$line: includes \"$target\" from a higher layer" >&2
            status=1
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_0-9]+/' -r "$dir" --include='*.hpp' --include='*.cpp' \
             | sed -E 's/^([^:]+):([0-9]+):.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2:\3/')
done
exit $status
