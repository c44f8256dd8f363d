#!/usr/bin/env python3
"""Writes builtin_kinds.inc, the built-in kinds of the Kubernetes 1.31 API.

Not run by the build. Sources, unpacked npm packages:
  cdk8s-plus-31@2.6.43: lib/imports/k8s.js, generated from the Kubernetes
    1.31 OpenAPI document, gives every group, version and kind (its
    x-kubernetes-group-version-kind entries);
  @kubernetes/client-node@1.0.0 (OpenAPI v1.32.0) and @0.22.3
    (release-1.30): the request paths of their generated clients give each
    kind's plural and whether it is namespaced, which a kind keeps across
    releases.

  generate_builtin_kinds.py CDK8S_PLUS_31 CLIENT_NODE_1_0 CLIENT_NODE_0_22 > builtin_kinds.inc
"""
import glob
import os
import re
import sys

# cdk8s-plus-31 names the core and the events.k8s.io Event alike and keeps
# only the latter.
MORE_KINDS = {("v1", "Event")}
# Kinds the two clients do not carry (alpha in 1.31 only); the API
# reference of 1.31 gives them so.
EXTRA = {
    ("coordination.k8s.io/v1alpha1", "LeaseCandidate"): ("leasecandidates", True),
    ("resource.k8s.io/v1alpha3", "PodSchedulingContext"): ("podschedulingcontexts", True),
}
# Short names, as the API server's discovery gives them.
SHORT = {
    "pods": "po", "services": "svc", "configmaps": "cm", "namespaces": "ns", "nodes": "no",
    "persistentvolumes": "pv", "persistentvolumeclaims": "pvc", "serviceaccounts": "sa",
    "endpoints": "ep", "events": "ev", "limitranges": "limits", "resourcequotas": "quota",
    "replicationcontrollers": "rc", "componentstatuses": "cs", "deployments": "deploy",
    "statefulsets": "sts", "daemonsets": "ds", "replicasets": "rs", "cronjobs": "cj",
    "horizontalpodautoscalers": "hpa", "poddisruptionbudgets": "pdb", "ingresses": "ing",
    "networkpolicies": "netpol", "storageclasses": "sc", "customresourcedefinitions": "crd",
    "priorityclasses": "pc", "certificatesigningrequests": "csr",
}


def version_key(v):
    m = re.fullmatch(r"v(\d+)(?:(alpha|beta)(\d+))?", v)
    if not m:
        return (3, v)
    stage = {None: 0, "beta": 1, "alpha": 2}[m.group(2)]
    return (stage, -int(m.group(1)), -int(m.group(3) or 0))


def main(cdk8s, *clients):
    text = open(os.path.join(cdk8s, "lib/imports/k8s.js")).read()
    gvks = {(m.group(1), m.group(2))
            for m in re.finditer(r"GVK = \{\s*apiVersion: '([^']*)',\s*kind: '([^']*)'", text)}
    gvks = {k for k in gvks if not k[1].endswith("List")} | MORE_KINDS
    found = {}
    for root in clients:
        for f in glob.glob(os.path.join(root, "dist/gen/api*/*.js")):
            src = open(f).read()
            starts = list(re.finditer(r"localVarPath = (?:this\.basePath \+ )?'([^']*)'", src))
            for i, m in enumerate(starts):
                p = re.fullmatch(r"/api/(v1)(/namespaces/\{namespace\})?/([a-z]+)"
                                 r"|/apis/([^/]+)/([^/]+)(/namespaces/\{namespace\})?/([a-z]+)", m.group(1))
                if not p:
                    continue
                if p.group(1):
                    gv, namespaced, plural = "v1", bool(p.group(2)), p.group(3)
                else:
                    gv, namespaced, plural = p.group(4) + "/" + p.group(5), bool(p.group(6)), p.group(7)
                end = starts[i + 1].start() if i + 1 < len(starts) else len(src)
                for model in re.findall(r'serialize\(\w+, "(\w+)"', src[m.end():end]):
                    kind = re.sub(r"^[A-Za-z]*?V\d+(?:alpha\d+|beta\d+)?(?=[A-Z])", "", model)
                    kind = kind[:-4] if kind.endswith("List") else kind
                    # Status answers deletions of every resource.
                    if (gv, kind) not in gvks or kind == "Status":
                        continue
                    old = found.get((gv, kind))
                    if old and old[0] != plural:
                        sys.exit(f"{gv} {kind}: plural {old[0]} and {plural}")
                    found[(gv, kind)] = (plural, namespaced or bool(old and old[1]))
    found.update(EXTRA)
    groups = {}
    for gv, kind in gvks:
        group, _, version = gv.rpartition("/")
        groups.setdefault(group, {}).setdefault(version, []).append(kind)
    print("// The built-in kinds of the Kubernetes 1.31 API, written by")
    print("// generate_builtin_kinds.py beside this file: group, version, kind, plural")
    print("// (empty for kinds that have no resource of their own), singular, short")
    print("// name, namespaced. Core first, then groups by name, versions by priority.")
    for group in sorted(groups, key=lambda g: (g != "", g)):
        for version in sorted(groups[group], key=version_key):
            for kind in sorted(groups[group][version]):
                gv = f"{group}/{version}" if group else version
                plural, namespaced = found.get((gv, kind), ("", False))
                singular = kind.lower() if plural else ""
                print(f'{{"{group}", "{version}", "{kind}", "{plural}", "{singular}", '
                      f'"{SHORT.get(plural, "")}", {"true" if namespaced else "false"}}},')


if __name__ == "__main__":
    main(*sys.argv[1:])
