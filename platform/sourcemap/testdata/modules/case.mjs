import scenario from "./lib/scenario.mjs";
import { pick, weights } from "./lib/helpers.mjs";

export const target = defines.TARGET || "https://shop.example.com";
export const phases = [
  { duration: 60, arrivalRate: 5 },
  { duration: 300, arrivalRate: weights.peak },
];

export default async function main(session) {
  const page = pick(["/", "/cart", "/checkout"]);
  return scenario(session, page);
}
