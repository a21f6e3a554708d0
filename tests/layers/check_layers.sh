#!/usr/bin/env bash
# Checks that the driver's layers only look down:
#   check_layers.sh LAYER_LIST SOURCE_ROOT
# LAYER_LIST holds "rank layer path" lines (the build writes it from each
# layer's listed files, lowest rank at the bottom). Every quoted include of a
# layer's file must name a listed file of the same or a lower rank, and every
# source file in a layer's folder must be listed.
set -euo pipefail
list=$1 root=$2
declare -A rank_of layer_of folders
while read -r rank layer path; do
    [ -n "$path" ] || continue
    rank_of[$path]=$rank
    layer_of[$path]=$layer
    folders[${path%/*}]=1
done <"$list"

faults=0
for folder in "${!folders[@]}"; do
    for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
        [ -e "$file" ] || continue
        path=${file#"$root"/}
        if [ -z "${rank_of[$path]:-}" ]; then
            echo "$path is in no layer's list"
            faults=$((faults + 1))
        fi
    done
done

for path in "${!rank_of[@]}"; do
    while IFS= read -r included; do
        # Only includes that name a layer's folder are the layers' business.
        [ -n "${folders[${included%/*}]:-}" ] || continue
        if [ -z "${rank_of[$included]:-}" ]; then
            echo "$path includes $included, which is in no layer's list"
            faults=$((faults + 1))
        elif [ "${rank_of[$included]}" -gt "${rank_of[$path]}" ]; then
            echo "$path (${layer_of[$path]}) includes $included of ${layer_of[$included]}, a layer above"
            faults=$((faults + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$root/$path")
done

if [ "$faults" -gt 0 ]; then exit 1; fi
echo "every include of the ${#rank_of[@]} listed files looks down"
