#!/bin/bash
# Regenerates the fixtures of this folder with the kubectl on this machine
# (offline: every command runs with --local). Tests only read the results.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Quantities: each text from quantity_inputs.txt set as a CPU limit; the
# line is "TEXT<tab>CANONICAL" or "TEXT<tab>error: MESSAGE".
cat > "$work/pod.yaml" <<'POD'
apiVersion: v1
kind: Pod
metadata:
  name: p
spec:
  containers:
  - name: c
    image: nginx
POD
: > quantities.txt
while IFS= read -r q; do
  [ -z "$q" ] && continue
  if out=$(kubectl set resources --local -f "$work/pod.yaml" --limits="cpu=$q" \
      -o jsonpath='{.spec.containers[0].resources.limits.cpu}' 2>&1); then
    printf '%s\t%s\n' "$q" "$out" >> quantities.txt
  else
    printf '%s\t%s\n' "$q" "$(printf '%s' "$out" | head -1)" >> quantities.txt
  fi
done < quantity_inputs.txt

# Label selectors: "SELECTOR<tab>LABELS AS JSON" when kubectl accepts it,
# "SELECTOR<tab>error: MESSAGE" (the parser's own message) when it does not.
cat > "$work/svc.yaml" <<'SVC'
apiVersion: v1
kind: Service
metadata:
  name: s
spec:
  selector:
    old: x
SVC
: > selectors.txt
while IFS= read -r s; do
  [ -z "$s" ] && continue
  if out=$(kubectl set selector --local -f "$work/svc.yaml" "$s" -o jsonpath='{.spec.selector}' 2>&1); then
    printf '%s\t%s\n' "$s" "$out" >> selectors.txt
  else
    msg=$(printf '%s' "$out" | head -1 | sed -e 's/^error: couldn.t parse the selector string "[^"]*": //')
    printf '%s\t%s\n' "$s" "error: $msg" >> selectors.txt
  fi
done < selector_inputs.txt

# Patches: patches/NAME.TYPE.patch applied with kubectl patch --type TYPE
# to patches/BASE.json (BASE is NAME up to its first "-"); the result, or
# kubectl's error text, goes to patches/NAME.TYPE.out.
for patch in patches/*.patch; do
  file=$(basename "$patch" .patch)
  name=${file%.*}
  type=${file##*.}
  base=${name%%-*}
  out="patches/$file.out"
  if ! kubectl patch --local -f "patches/$base.json" --type "$type" -p "$(cat "$patch")" -o json > "$out" 2> "$work/err"; then
    cp "$work/err" "$out"
  fi
done

# Selector matching: kubectl kustomize patches the resources of
# kustomize_resources.yaml whose labels match each selector of
# match_inputs.txt; the line is "SELECTOR<tab>NAMES PATCHED" (comma-joined).
mkdir -p "$work/k"
cp kustomize_resources.yaml "$work/k/resources.yaml"
: > selector_matches.txt
while IFS= read -r s; do
  [ -z "$s" ] && continue
  cat > "$work/k/kustomization.yaml" <<KUST
resources:
- resources.yaml
patches:
- target:
    labelSelector: "$s"
  patch: |
    - op: add
      path: /metadata/annotations
      value: {hit: "yes"}
KUST
  if out=$(kubectl kustomize "$work/k" 2>&1); then
    names=$(printf '%s\n' "$out" | awk 'BEGIN{RS="---\n"} /hit: "yes"/ {match($0, /\n  name: [^\n]*/); print substr($0, RSTART+9, RLENGTH-9)}' | paste -sd, -)
    printf '%s\t%s\n' "$s" "$names" >> selector_matches.txt
  fi
done < match_inputs.txt
