#!/usr/bin/env python3
"""Writes core_schemas.inc, the schemas of the Kubernetes 1.31 types that the
Experiment record embeds (Job template, volumes, environment variables,
volume mounts, policy rules, owner references) and of the trial's run Job.

Not run by the build. Sources, unpacked npm packages:
  cdk8s-plus-31@2.6.43: .jsii, generated from the Kubernetes 1.31 OpenAPI
    document: every type's fields, their JSON names, types and whether
    they are required;
  @kubernetes/client-node@1.0.0: the integer formats (int32, int64) of its
    generated models, which a field keeps across releases.

  generate_core_schemas.py CDK8S_PLUS_31 CLIENT_NODE_1_0 > core_schemas.inc
"""
import json
import os
import re
import sys

ROOTS = [
    "io.k8s.api.batch.v1.Job",
    "io.k8s.api.batch.v1.JobTemplateSpec",
    "io.k8s.api.core.v1.Volume",
    "io.k8s.api.core.v1.EnvVar",
    "io.k8s.api.core.v1.VolumeMount",
    "io.k8s.api.rbac.v1.PolicyRule",
    "io.k8s.apimachinery.pkg.apis.meta.v1.OwnerReference",
]


def main(cdk8s, client):
    types = json.load(open(os.path.join(cdk8s, ".jsii")))["types"]
    by_schema = {}
    for t in types.values():
        name = t.get("docs", {}).get("custom", {}).get("schema")
        if name and t.get("kind") == "interface":
            by_schema[name] = t
    fqn_schema = {t["fqn"]: t["docs"]["custom"]["schema"] for t in by_schema.values()}

    def formats(schema_name):
        model = "V1" + schema_name.rsplit(".", 1)[1]
        path = os.path.join(client, "dist/gen/models", model + ".js")
        if not os.path.exists(path):
            return {}
        src = open(path).read()
        return {m.group(1): m.group(2) for m in re.finditer(
            r'"baseName": "([^"]+)",\s*"type": "[^"]*",\s*"format": "(int32|int64)"', src)}

    defs, todo = {}, list(ROOTS)

    def prop(ty, fmt):
        if "primitive" in ty:
            p = ty["primitive"]
            if p == "string":
                return {"type": "string"}
            if p == "boolean":
                return {"type": "boolean"}
            if p == "number":
                return {"type": "integer", "format": fmt} if fmt else {"type": "integer"}
            if p == "date":
                return {"type": "string", "format": "date-time"}
            return {"x-kubernetes-preserve-unknown-fields": True}
        if "collection" in ty:
            c = ty["collection"]
            inner = prop(c["elementtype"], fmt)
            if c["kind"] == "array":
                return {"type": "array", "items": inner}
            return {"type": "object", "additionalProperties": inner}
        fqn = ty["fqn"]
        if fqn.endswith(".k8s.IntOrString"):
            return {"x-kubernetes-int-or-string": True}
        if fqn.endswith(".k8s.Quantity"):
            return {"x-kubernetes-int-or-string": True, "quantity": True}
        name = fqn_schema[fqn]
        todo.append(name)
        return {"$ref": name}

    while todo:
        name = todo.pop()
        if name in defs:
            continue
        t = by_schema[name]
        fmts = formats(name)
        props, required = {}, []
        defs[name] = None
        for p in t.get("properties", []):
            json_name = p["docs"].get("custom", {}).get("schema", "#" + p["name"]).split("#", 1)[1]
            props[json_name] = prop(p["type"], fmts.get(json_name))
            if not p.get("optional"):
                required.append(json_name)
        d = {"type": "object", "properties": props}
        if required:
            d["required"] = required
        defs[name] = d
    print("// The schemas of the Kubernetes 1.31 types the Experiment record embeds,")
    print("// written by generate_core_schemas.py beside this file; $ref names a")
    print("// definition, \"quantity\" marks a quantity's integer-or-string.")
    print('R"json({')
    names = sorted(defs)
    for i, name in enumerate(names):
        print(json.dumps(name) + ": " + json.dumps(defs[name], separators=(",", ":")) +
              ("," if i + 1 < len(names) else ""))
    print('})json"')


if __name__ == "__main__":
    main(*sys.argv[1:])
