import checkout from "./lib.mjs";

export const target = "https://shop.example.com";
export const phases = [{ duration: 60, arrivalRate: users }];

export default async function main(session) {
  return checkout(session);
}
