var __defProp = Object.defineProperty;
var __getOwnPropDesc = Object.getOwnPropertyDescriptor;
var __getOwnPropNames = Object.getOwnPropertyNames;
var __hasOwnProp = Object.prototype.hasOwnProperty;
var __export = (target2, all) => {
  for (var name in all)
    __defProp(target2, name, { get: all[name], enumerable: true });
};
var __copyProps = (to, from, except, desc) => {
  if (from && typeof from === "object" || typeof from === "function") {
    for (let key of __getOwnPropNames(from))
      if (!__hasOwnProp.call(to, key) && key !== except)
        __defProp(to, key, { get: () => from[key], enumerable: !(desc = __getOwnPropDesc(from, key)) || desc.enumerable });
  }
  return to;
};
var __toCommonJS = (mod) => __copyProps(__defProp({}, "__esModule", { value: true }), mod);

// case.mjs
var case_exports = {};
__export(case_exports, {
  default: () => main,
  phases: () => phases,
  target: () => target
});
module.exports = __toCommonJS(case_exports);

// lib/helpers.mjs
var weights = { peak: 20, idle: 1 };
function pick(items) {
  const index = Math.floor(Math.random() * items.length);
  return items[index];
}
function fail(reason) {
  throw new TypeError(`scenario failed: ${reason}`);
}

// lib/scenario.mjs
function pick2(items) {
  return items.map((item) => item.id);
}
async function scenario(session, page) {
  const response = await session.get(page);
  if (response.status !== 200) {
    fail(response.status);
  }
  return pick2(response.body.items);
}

// case.mjs
var target = defines.TARGET || "https://shop.example.com";
var phases = [
  { duration: 60, arrivalRate: 5 },
  { duration: 300, arrivalRate: weights.peak }
];
async function main(session) {
  const page = pick(["/", "/cart", "/checkout"]);
  return scenario(session, page);
}
// Annotate the CommonJS export names for ESM import in node:
0 && (module.exports = {
  phases,
  target
});
