#!/bin/sh
# Stands in for kubectl where the fake API server cannot serve a call:
# `exec`, which needs a streaming upgrade. An exec call appends its
# arguments, one line, to $KUBECTL_EXEC_LOG, and prints the file
# $KUBECTL_EXEC_DIR/WORD.out, WORD being the argument after the program
# that follows "--" (`-- /prog version` gives version.out); without that file it fails as kubectl does when the
# container has no such program. Every other call runs the real kubectl
# ($REAL_KUBECTL, else /usr/bin/kubectl) with the same arguments.
real="${REAL_KUBECTL:-/usr/bin/kubectl}"
exec_call=no
for a in "$@"; do
  [ "$a" = "exec" ] && exec_call=yes && break
done
[ "$exec_call" = no ] && exec "$real" "$@"
printf '%s\n' "$*" >> "${KUBECTL_EXEC_LOG:-/dev/null}"
word=""
seen=0
for a in "$@"; do
  if [ "$seen" -eq 2 ]; then word="$a"; break; fi
  if [ "$seen" -eq 1 ] || [ "$a" = "--" ]; then seen=$((seen + 1)); fi
done
out="$KUBECTL_EXEC_DIR/$word.out"
if [ -f "$out" ]; then
  cat "$out"
  exit 0
fi
echo "error: unable to start container process: exec: \"$word\": not found" >&2
exit 1
